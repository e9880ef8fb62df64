#pragma once
// The HTTP exchange of one user's-own-key request (OpenAI, Anthropic) as the
// provider calls need it: one POST, one reply read whole up to a cap. This
// narrow interface is what the calls are written against; the program binds
// it to the shared HTTP client, tests to a loopback one.
//
// Contract of every implementation:
// - a fresh connection per call (no client, pool or cookie is shared between
//   calls), no retries, no redirects followed;
// - the headers are sent exactly as given, in order; the transport adds only
//   what HTTP/1.1 needs (Host, Content-Length) and may add Accept;
// - a reply body longer than `max_body_bytes` is a Body failure;
// - failures say where they happened: Init (the client could not be built),
//   Send (nothing of a reply arrived: connection, TLS, time-out before the
//   reply head), Body (the reply head arrived, its body could not be read
//   whole: dropped connection, time-out, over the cap). Texts never contain a
//   header value or the request body.
// Blocks the calling thread; any thread but the GTK main loop.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tindlewick::providers {

inline constexpr std::chrono::milliseconds kByokConnectTimeout = std::chrono::seconds(10);
// From sending until the whole reply body is read.
inline constexpr std::chrono::milliseconds kByokTotalTimeout = std::chrono::seconds(60);
inline constexpr std::size_t kMaxReplyBytes = std::size_t{8} << 20;

struct ByokHttpOptions {
  std::chrono::milliseconds connect_timeout = kByokConnectTimeout;
  std::chrono::milliseconds total_timeout = kByokTotalTimeout;
  std::size_t max_body_bytes = kMaxReplyBytes;
};

struct HttpPost {
  std::string url;
  // Sent in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpReply {
  long status = 0;
  // The raw Content-Type value, if the header was sent.
  std::optional<std::string> content_type;
  // The body's bytes, undecoded.
  std::string body;
};

struct HttpFailure {
  enum class Stage { Init, Send, Body };
  Stage stage = Stage::Send;
  // The client's own description, e.g. "Timeout was reached".
  std::string text;
};

class ByokHttpClient {
 public:
  virtual ~ByokHttpClient() = default;
  virtual std::expected<HttpReply, HttpFailure> post(const HttpPost& request,
                                                     const ByokHttpOptions& options) = 0;
};

}  // namespace tindlewick::providers
