#pragma once
// The HTTP client every network user of the program goes through: model
// downloads, the language-model providers, the maker's backend, telemetry and
// the updater. `Client` is the seam; client_curl.h is the real one, and tests
// use the in-memory fake of tests/support/fake_http_client.h.
//
// What every request gets, whoever sends it:
// - Only https URLs, and plain http to loopback hosts (tests) for a request
//   that starts on a loopback host, are fetched: the first URL and every
//   redirect target are checked (url_policy.h).
// - Redirects are followed by our code, not the library's, so each target is
//   checked: GET follows at most `Request::max_redirects` of them; a POST
//   never follows one (a 3xx answer is handed over as the response).
// - Every outgoing header name and value is checked first: a value with a
//   control character (a pasted key with a line break, a forged request id)
//   fails the request as Error::Kind::InvalidRequest before anything is sent.
//   The error text names the header but never quotes the value, which may be
//   a secret.
// - Each request is independent: its own connection state, no cookies, no
//   retries, nothing kept between two calls.
// - The stall and total deadlines are measured on the client's injected
//   Clock; the connect timeout is the library's own (real time).
//
// Threading: send() and fetch() block the calling thread until the response
// is complete, has failed, or a handler refused it. Any thread may call them,
// several threads at once on one Client; never call them on the GTK main loop.
// The handlers run on the calling thread, inside send(), one at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace tindlewick::http {

enum class Method { Get, Post };

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The value of the first header called `name` (ASCII case ignored), or null.
const std::string* find_header(const Headers& headers, std::string_view name);

struct Request {
  Method method = Method::Get;
  std::string url;
  // Sent in this order after the library's own (Host, Accept, Content-Length).
  // An empty value is sent as an empty header field.
  Headers headers{};
  // The body of a POST, sent as it is; name its type in `headers`
  // ("Content-Type: application/json"), or libcurl announces a form
  // ("application/x-www-form-urlencoded"). Ignored for GET.
  std::string body{};
  // Longest time to set up the connection (library default when absent).
  std::optional<std::chrono::milliseconds> connect_timeout{};
  // Longest wait for the next piece of the response, from the start of each
  // wait (the response head, then every body chunk). No limit when absent.
  std::optional<std::chrono::milliseconds> stall_timeout{};
  // Longest time for the whole request, from the call until the last body
  // byte has been handled. No limit when absent.
  std::optional<std::chrono::milliseconds> total_timeout{};
  // Redirects a GET follows; one more fails with Kind::TooManyRedirects.
  int max_redirects = 10;
};

// A POST of a JSON text with "Content-Type: application/json" followed by
// `headers`.
Request post_json(std::string url, std::string json, Headers headers = {});

// The head of the final (non-redirect) response.
struct ResponseHead {
  long status = 0;
  // The header fields as received, in order; values without surrounding
  // blanks, otherwise raw bytes (check them before showing them anywhere).
  Headers headers{};
  // The announced Content-Length, if any.
  std::optional<std::uint64_t> content_length{};
  // The URL that answered (after redirects).
  std::string url{};

  const std::string* header(std::string_view name) const { return find_header(headers, name); }
};

// Handlers of one streamed request. on_head runs once, before the first body
// byte; on_chunk for every piece of the body, in order. Returning an error
// ends the request at once with that error. Either may be empty.
struct ResponseHandlers {
  std::function<Result<void>(const ResponseHead&)> on_head;
  std::function<Result<void>(std::string_view chunk)> on_chunk;
};

// A failure of the request itself, classified the way callers word it.
struct Error {
  enum class Kind {
    // Not sent: a header name or value the request may not carry.
    InvalidRequest,
    // Not sent: the URL (or a redirect's target) is neither https nor plain
    // http to a loopback host, or cannot be read as a URL.
    UrlRefused,
    // The library could not set up the request (out of memory, no handle).
    Setup,
    // The host could not be resolved or did not accept the connection.
    Connect,
    // The connect timeout, the stall deadline or the total deadline passed.
    Timeout,
    // More redirects than the request allows.
    TooManyRedirects,
    // fetch(): the body is larger than the cap.
    BodyTooLarge,
    // Anything else: TLS, a reset connection, a body cut short, a protocol
    // fault.
    Other,
  };
  Kind kind = Kind::Other;
  // The client's own description, e.g. "Failure when receiving data from the
  // peer". Never holds a header value.
  std::string text{};
  // The URL concerned: the request's, or for UrlRefused and TooManyRedirects
  // the redirect's target. It may carry a query: quote it with care.
  std::string url{};
  // Redirects followed before the failure (so a refused URL with redirects > 0
  // was a redirect's target).
  int redirects = 0;
  // The body ended early: short of its announced length, or a chunked body
  // without its last chunk.
  bool partial_body = false;
  // Set by fetch(): the head of the final response had arrived when the
  // request failed, so its body could not be read whole (a cut connection, a
  // deadline passed, BodyTooLarge). Unset, nothing of an answer came back.
  bool head_received = false;
  // Set by fetch() with head_received: that head's status, for callers whose
  // answer depends on the status alone.
  long status = 0;
};

// Why a streamed request ended early: the client failed, or a handler refused.
using Failure = std::variant<Error, TindlewickError>;

class Client {
 public:
  virtual ~Client() = default;

  // Sends `request` and streams the answer into `handlers`. Ends with the
  // handlers' first error, an Error, or success once the whole body has been
  // handed over. Blocking; see the threading note above.
  virtual std::expected<void, Failure> send(const Request& request, const ResponseHandlers& handlers) = 0;
};

// A whole response, read into memory.
struct Response {
  long status = 0;
  Headers headers{};
  std::string url{};
  std::string body{};

  const std::string* header(std::string_view name) const { return find_header(headers, name); }
  bool ok() const { return status >= 200 && status <= 299; }
};

// The cap of fetch() unless the caller gives another: no answer of the
// backend, a provider or the update manifest comes near it.
inline constexpr std::size_t kDefaultBodyCap = 8u << 20;

// Sends `request` and reads the body into memory, at most `max_body_bytes`
// of it: a longer body (announced or sent) fails with Kind::BodyTooLarge and
// is not read further. Any status is a response; the caller judges it. A
// failure says whether the response head had arrived (Error::head_received).
std::expected<Response, Error> fetch(Client& client, const Request& request,
                                     std::size_t max_body_bytes = kDefaultBodyCap);

}  // namespace tindlewick::http
