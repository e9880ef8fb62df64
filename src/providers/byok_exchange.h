#pragma once
// The part the OpenAI and Anthropic calls share: send one POST through the
// shared HTTP client (http/client.h: https only, no redirects followed, no
// retries, nothing kept between calls), read the reply whole up to a cap, and
// turn every way it can fail into that provider's error text, with the
// provider's name as the texts show it ("OpenAI", "Anthropic"):
//
//   a header value that is not visible ASCII, blank or tab (a key holding a
//   line break would otherwise split the request; nothing is sent):
//                          "{name} request failed: builder error: invalid value for header {header}"
//   client not set up:     "HTTP client init failed: {client's text}"
//   nothing came back:     "{name} request failed: {client's text}"
//   body not read whole:   "{name} response error: {client's text}"
//                          (cut off, a time-out after the reply head, over the cap)
//   status outside 2xx:    "{name} API error ({code} {reason}): {body}"
//
// The body in the last text is cut to 2 KiB with key-like strings masked
// (http/error_body.h). No header value ever reaches a text. All failures are
// TindlewickError::Provider.
//
// Threading: blocking; any worker thread, never the GTK main loop.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "http/client.h"

namespace tindlewick::providers {

inline constexpr std::chrono::milliseconds kByokConnectTimeout = std::chrono::seconds(10);
// From sending until the whole reply body is read.
inline constexpr std::chrono::milliseconds kByokTotalTimeout = std::chrono::seconds(60);
inline constexpr std::size_t kMaxReplyBytes = std::size_t{8} << 20;

// The time-outs and body cap of every user's-own-key request.
struct ByokHttpOptions {
  std::chrono::milliseconds connect_timeout = kByokConnectTimeout;
  std::chrono::milliseconds total_timeout = kByokTotalTimeout;
  std::size_t max_body_bytes = kMaxReplyBytes;
};

// Where a user's-own-key request goes and how.
struct ByokTarget {
  http::Client& http;
  // "https://api.openai.com", or a loopback origin in tests.
  std::string origin;
  ByokHttpOptions options;
};

// Sends `request` (a POST whose headers are sent as given, in order) with the
// target's time-outs and returns the 2xx reply body as text (decoded by its
// charset, body_text.h). `secret` is masked wherever an error quotes the body.
Result<std::string> exchange(ByokTarget& target, std::string_view provider_name, http::Request request,
                             std::string_view secret);

}  // namespace tindlewick::providers
