/*
 * Downloads a model file with libcurl, checks it while it streams and renames it into place once
 * the checks have passed. HttpClient::get runs one curl transfer per hop and passes the final head
 * and the body to the caller's handlers, which can stop the transfer by returning an error.
 * download_verified supplies handlers that write each chunk to a temporary file and queue it for
 * StreamDigest, which hashes on a second thread. fetch_lfs_sha256 uses the same client to look up
 * the expected checksum. DownloadClaim keeps a process-wide set of keys, so that a second claim on
 * a key fails while the first is held.
 */
#include "whisper/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "core/unicode_text.h"

namespace tindlewick::whisper::download {
namespace {

spdlog::logger& log() {
  static auto& logger = logging::logger("tindlewick_lib::whisper::download");
  return logger;
}

constexpr std::string_view kWebPageMessage =
    "The download returned a web page instead of the model file. If you're on hotel/office Wi-Fi, "
    "sign in to the network in your browser first, then try again.";
constexpr std::string_view kBadFormatMessage =
    "Downloaded file isn't a valid model (unexpected file format). Please try again.";

TindlewickError failure(std::string message) { return TindlewickError::model_download(std::move(message)); }

// The operating system's wording of an error number, as the user sees it.
std::string os_error_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

// Lowers the text but not the prefix, so the prefix must be given in lower case: "Content-Type"
// matches "content-type", while a prefix of "Content" could never match.
bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto lower = (a >= 'A' && a <= 'Z') ? static_cast<char>(a + ('a' - 'A')) : static_cast<char>(a);
    if (lower != prefix[i]) return false;
  }
  return true;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Both cases are accepted, and
// download_verified lowers the expected value before it compares.
bool is_hex_digest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// A Content-Type value counts only when it is printable ASCII (or tab).
bool content_type_is_web_page(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  // The test is on the prefix because parameters may follow, as in " text/html; charset=utf-8".
  // The trim removes the space that on_header leaves after the colon.
  return ascii_istarts_with(trim_ascii(value), "text/html");
}

// Plain http is acceptable only on the machine itself.
bool is_loopback_host(std::string_view host) {
  // An IPv6 host comes out of curl's URL parser in brackets; the bare form is accepted as well.
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  if (!host.starts_with("127.")) return false;
  return std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// Whether the client may fetch `url` at all: https anywhere, http on loopback.
bool url_allowed(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  bool allowed = false;
  // No flags are passed, so curl does not guess a missing scheme: "example.com/x" fails to parse
  // and stays refused.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      const std::string_view s(scheme);
      allowed = s == "https" || (s == "http" && is_loopback_host(host));
    }
    // Either pointer may still be null when a part could not be read; curl_free accepts that.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(handle);
  return allowed;
}

// libcurl's global set-up has to come before the first handle is made. The once_flag makes clients
// created at the same time on different threads wait until it has finished.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// ---------------------------------------------------------------------------
// HTTP client

struct HttpClient::Impl {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // curl keeps a raw pointer to this buffer. It lives in the heap-allocated Impl, so its address
  // stays the same when the HttpClient is moved.
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  ~Impl() {
    // The easy handle goes first: libcurl wants the multi handle cleaned up after the transfers it
    // drove.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

namespace {

// The state of one hop of a request.
struct Transfer {
  // on_header and on_body get a pointer to this through curl's user data, and get() reads the
  // outcome from it after the transfer. A fresh one is made for each hop, so nothing carries over
  // from a redirect to the answer behind it.
  const ResponseHandlers* handlers = nullptr;
  Clock* clock = nullptr;
  CURL* easy = nullptr;
  const std::string* url = nullptr;
  // Time of the last header line or fully handled chunk; get() measures a stall from here.
  std::chrono::steady_clock::time_point last_activity;
  std::optional<std::string> content_type;
  // Keeps on_head to one call per hop, whether on_body or get() decides the head.
  bool head_decided = false;
  bool redirecting = false;
  // The handler's own error. curl itself knows just that a write failed, so get() looks here
  // first.
  std::optional<TindlewickError> handler_error;
};

// Decides, once the final head is known, whether this hop is a redirect to
// follow or the answer to hand to the handlers.
bool decide_head(Transfer& t) {
  t.head_decided = true;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
  // A 3xx status without a target, such as 304, is not followed; it goes to the handlers as an
  // ordinary answer.
  if (status >= 300 && status < 400 && location != nullptr) {
    t.redirecting = true;
    return true;
  }
  ResponseHead head;
  head.status = status;
  head.content_type = t.content_type;
  curl_off_t length = -1;
  // A length the server did not announce is reported as -1 and leaves content_length empty, which
  // keeps it distinct from an announced length of 0.
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    head.content_length = static_cast<std::uint64_t>(length);
  }
  head.url = *t.url;
  if (t.handlers->on_head) {
    auto result = t.handlers->on_head(head);
    if (!result) {
      t.handler_error = std::move(result).error();
      return false;
    }
  }
  return true;
}

// curl calls this once per header line, the status line included. Returning anything but the full
// length would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Header lines count as activity too, so a slow head does not trip the read timeout as long as
  // lines keep arriving.
  t.last_activity = t.clock->now();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx) starts afresh.
    t.content_type.reset();
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const auto colon = line.find(':');
  // "content-type" has 12 characters, so a colon at index 12 means that the name matches exactly;
  // a longer name with the same start has its colon further on.
  if (colon != std::string_view::npos && colon == 12 && ascii_istarts_with(line, "content-type")) {
    t.content_type = std::string(line.substr(colon + 1));
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // The first body bytes show that the headers are complete, so the head is decided here, before
  // any chunk reaches on_chunk. An error return makes curl give up the transfer, and get() then
  // reports handler_error.
  if (!t.head_decided && !decide_head(t)) return CURL_WRITEFUNC_ERROR;
  if (t.redirecting) return length;  // the body of a redirect is not wanted
  if (t.handlers->on_chunk) {
    auto result = t.handlers->on_chunk(std::string_view(data, length));
    if (!result) {
      t.handler_error = std::move(result).error();
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // The deadline for the next chunk starts when this one has been dealt with.
  t.last_activity = t.clock->now();
  return length;
}

// Prefers curl's detailed message for this transfer and falls back to the generic text of the
// code. get() empties the buffer before each hop, so a message from an earlier one cannot show up
// here.
TransportError classify(CURLcode code, const char* error_buffer) {
  TransportError error;
  error.text = (error_buffer != nullptr && error_buffer[0] != '\0') ? std::string(error_buffer)
                                                                    : std::string(curl_easy_strerror(code));
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      error.kind = TransportError::Kind::Timeout;
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      error.kind = TransportError::Kind::Connect;
      break;
    case CURLE_PARTIAL_FILE:
      // Lets download_verified report how many of the announced bytes arrived instead of curl's
      // own wording.
      error.partial_body = true;
      break;
    default:
      break;
  }
  return error;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl, Clock& clock, HttpClientOptions options)
    : impl_(std::move(impl)), clock_(&clock), options_(options) {}
// The special members are defaulted here because destroying the unique_ptr needs the complete
// Impl.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::create(Clock& clock, HttpClientOptions options) {
  global_init();
  auto impl = std::make_unique<Impl>();
  impl->easy = curl_easy_init();
  impl->multi = curl_multi_init();
  // If just one handle was created, Impl's destructor releases it on the way out.
  if (impl->easy == nullptr || impl->multi == nullptr) {
    return std::unexpected(failure("HTTP client init failed: libcurl could not create a handle"));
  }
  CURL* easy = impl->easy;
  CURLcode code = CURLE_OK;
  // Keeps the first error and skips the options after it, so a single check below covers the whole
  // list. curl_easy_setopt is variadic and converts nothing, which is why numbers must be passed
  // as long (1L, not 1).
  auto set = [&](auto option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, impl->error_buffer.data());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by get() itself, so that each target is checked.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  // Larger reads mean fewer, larger chunks when the link is fast.
  set(CURLOPT_BUFFERSIZE, 256L * 1024L);
  if (code != CURLE_OK) {
    return std::unexpected(failure(fmt::format("HTTP client init failed: {}", curl_easy_strerror(code))));
  }
  return HttpClient(std::move(impl), clock, options);
}

// Each pass of the outer loop is one hop: check the address, run the transfer, then either return
// or go on to the redirect target. All hops share the client's one easy handle, so calls on a
// client must not overlap and a handler must not call get() on the same client.
std::expected<void, RequestFailure> HttpClient::get(const std::string& url,
                                                    const ResponseHandlers& handlers) {
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    // Runs again for each redirect target, so an https address cannot lead on to plain http on
    // another host.
    if (!url_allowed(current)) {
      const auto message =
          redirects == 0
              ? fmt::format("Refused to download from {} (only https addresses are allowed).", current)
              : fmt::format("Refused to follow a redirect to {} (only https addresses are allowed).",
                            current);
      return std::unexpected(RequestFailure(failure(message)));
    }
    Transfer t;
    t.handlers = &handlers;
    t.clock = clock_;
    t.easy = impl_->easy;
    t.url = &url;
    t.last_activity = clock_->now();
    impl_->error_buffer[0] = '\0';
    curl_easy_setopt(impl_->easy, CURLOPT_URL, current.c_str());
    // Points curl at this hop's Transfer; the previous one went out of scope with the previous
    // pass.
    curl_easy_setopt(impl_->easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(impl_->easy, CURLOPT_WRITEDATA, &t);

    curl_multi_add_handle(impl_->multi, impl_->easy);
    bool stalled = false;
    std::optional<TransportError> multi_error;
    for (;;) {
      int running = 0;
      const CURLMcode mc = curl_multi_perform(impl_->multi, &running);
      if (mc != CURLM_OK) {
        multi_error = TransportError{TransportError::Kind::Other, curl_multi_strerror(mc), false};
        break;
      }
      if (running == 0) break;
      const auto idle = clock_->now() - t.last_activity;
      // The limit is on silence, not on total time: a long download goes on as long as data
      // arrives. Time spent inside on_chunk does not count, since on_body resets last_activity
      // after the handler returns.
      if (idle >= options_.read_timeout) {
        stalled = true;
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(options_.read_timeout - idle);
      // Sleeps no longer than the time left: with 50 ms left and a poll interval of 100 ms it
      // waits 50 ms. The floor of 1 ms stops a remainder that was cut to 0 from spinning.
      // poll_interval must be at least 1 ms, because std::clamp needs its bounds in order.
      const auto wait = std::clamp(left, std::chrono::milliseconds(1), options_.poll_interval);
      // Returns early when a socket becomes ready, so the wait does not slow down a running
      // transfer.
      curl_multi_poll(impl_->multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    CURLcode code = CURLE_OK;
    int pending = 0;
    // The result has to be read before the handle is removed, because removal drops its pending
    // messages.
    while (CURLMsg* message = curl_multi_info_read(impl_->multi, &pending)) {
      if (message->msg == CURLMSG_DONE) code = message->data.result;
    }
    // Also cuts off a transfer that stalled. The handle must be out of the multi handle before the
    // next hop or request can add it again.
    curl_multi_remove_handle(impl_->multi, impl_->easy);

    // Comes before the curl code: when a handler refuses, curl reports a mere write error, which
    // would hide the real reason.
    if (t.handler_error) return std::unexpected(RequestFailure(std::move(*t.handler_error)));
    if (stalled) {
      return std::unexpected(RequestFailure(
          TransportError{TransportError::Kind::Timeout,
                         fmt::format("No data received for {} ms", options_.read_timeout.count()), false}));
    }
    if (multi_error) return std::unexpected(RequestFailure(std::move(*multi_error)));
    if (code != CURLE_OK) return std::unexpected(RequestFailure(classify(code, impl_->error_buffer.data())));
    // A response without a body never reaches on_body, so its head is decided here. This covers
    // empty answers as well as redirects that send headers alone.
    if (!t.head_decided && !decide_head(t)) {
      return std::unexpected(RequestFailure(std::move(*t.handler_error)));
    }
    if (!t.redirecting) return {};

    char* location = nullptr;
    // decide_head has already seen this value as non-null. The string belongs to curl, so it is
    // copied into current before the handle is used again.
    curl_easy_getinfo(impl_->easy, CURLINFO_REDIRECT_URL, &location);
    // redirects counts those already followed. With max_redirects at 5, the fifth is followed (4 +
    // 1 is not above 5) and the sixth fails; with 0, the first one fails.
    if (redirects + 1 > options_.max_redirects) {
      return std::unexpected(RequestFailure(
          TransportError{TransportError::Kind::Other,
                         fmt::format("Maximum ({}) redirects followed", options_.max_redirects), false}));
    }
    current = location;
  }
}

// ---------------------------------------------------------------------------
// Pure pieces

std::string status_text(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // Gives "404 Not Found" for a listed code and "599 <unknown status code>" for one that is not in
  // the table.
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return fmt::format("{} {}", status, phrase);
  }
  return fmt::format("{} <unknown status code>", status);
}

// Reads the text line by line until one starts with the prefix. That line decides: if its value is
// not a 64-digit digest, the result is empty and later lines are not tried. The digest is returned
// in the case it was written in.
std::optional<std::string> parse_lfs_pointer(std::string_view text) {
  constexpr std::string_view kPrefix = "oid sha256:";
  while (!text.empty()) {
    const auto end = text.find('\n');
    // Without a newline, end is npos and the line is the whole rest, so a last line that lacks its
    // newline is still examined.
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kPrefix)) {
      const auto value = trim_ascii(line.substr(kPrefix.size()));
      if (is_hex_digest(value)) return std::string(value);
      return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The web page test comes first, so that a Wi-Fi login page gets the message about signing in and
// not the one about a bad format. It skips leading white space, while the magic must stand at the
// very first byte.
Result<void> check_head(std::string_view head, const DownloadChecks& checks) {
  const std::string_view rest = trim_unicode_space_start(head);
  for (std::string_view page_start : {"<!doctype", "<html", "<head"}) {
    if (ascii_istarts_with(rest, page_start)) return std::unexpected(failure(std::string(kWebPageMessage)));
  }
  // A head shorter than the magic fails as well. Without a magic, the web page test is the whole
  // check.
  if (checks.magic && !head.starts_with(*checks.magic)) {
    return std::unexpected(failure(std::string(kBadFormatMessage)));
  }
  return {};
}

TindlewickError map_stream_error(const TransportError& error, std::chrono::milliseconds read_timeout) {
  switch (error.kind) {
    case TransportError::Kind::Timeout:
      // Whole seconds, cut and not rounded: a timeout of 1500 ms reads as 1 s.
      return failure(fmt::format("Download stalled (no data for {} s). Check your connection and try again.",
                                 std::chrono::duration_cast<std::chrono::seconds>(read_timeout).count()));
    case TransportError::Kind::Connect:
      return failure("Couldn't connect to the download server. Check your connection and try again.");
    case TransportError::Kind::Other:
      break;
  }
  return failure(error.text);
}

nlohmann::ordered_json to_json(const DownloadProgress& progress) {
  // ordered_json keeps the keys in the order in which they are added.
  nlohmann::ordered_json j;
  j["model"] = progress.model;
  j["downloaded_bytes"] = progress.downloaded_bytes;
  j["total_bytes"] = progress.total_bytes;
  j["percentage"] = progress.percentage;
  return j;
}

std::string random_uuid_v4() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // The kernel's generator is the fallback; a temporary name only has to be
    // unique, not secret.
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      [[maybe_unused]] auto n = ::read(fd, b.data(), b.size());
      ::close(fd);
    }
  }
  // Sets the version and variant bits of a version 4 UUID. The high half of byte 6 becomes 4 (0xAB
  // turns into 0x4B), and the top two bits of byte 8 become 10 (0xFF turns into 0xBF).
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

// ---------------------------------------------------------------------------
// Temporary files and claims

TempFileGuard::~TempFileGuard() {
  if (!armed_) return;
  std::error_code ec;
  (void)std::filesystem::symlink_status(path_, ec);
  if (ec) return;  // already gone
  // remove also returns false without an error when the file vanished after the look above; that
  // case is not worth a warning.
  if (!std::filesystem::remove(path_, ec) && ec) {
    log().warn("[Download] Failed to remove temp file {}: {}", path_.string(), ec.message());
  }
}

namespace {
std::mutex claims_mutex;
std::set<std::string> claimed_keys;  // guarded by claims_mutex
}  // namespace

// The claim lasts as long as the returned object, not just while the lock is held. A key already
// in the set fails at once instead of waiting. The key must not be empty, because the destructor
// takes an empty key to mean that nothing is held.
Result<DownloadClaim> DownloadClaim::acquire(const std::string& key, std::string_view display_name) {
  std::lock_guard lock(claims_mutex);
  if (!claimed_keys.insert(key).second) {
    return std::unexpected(
        failure(fmt::format("{} is already being downloaded. Wait for it to finish.", display_name)));
  }
  return DownloadClaim(key);
}

DownloadClaim::DownloadClaim(DownloadClaim&& other) noexcept : key_(std::move(other.key_)) {
  // A moved-from string may still hold its text. Without the clear, the old object's destructor
  // could release a claim that the new one still holds.
  other.key_.clear();
}

DownloadClaim::~DownloadClaim() {
  if (key_.empty()) return;
  std::lock_guard lock(claims_mutex);
  claimed_keys.erase(key_);
}

// ---------------------------------------------------------------------------
// Checksum look-up

std::optional<std::string> fetch_lfs_sha256(HttpClient& client, const std::string& pointer_url) {
  // Tries twice, and only a failed request leads to the second try. The body is declared inside
  // the loop, so the retry starts empty. An empty result means that no checksum is known, whatever
  // the cause.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    std::string body;
    bool oversized = false;
    ResponseHandlers handlers;
    handlers.on_head = [](const ResponseHead& head) -> Result<void> {
      if (head.status < 200 || head.status > 299) {
        return std::unexpected(failure(fmt::format("HTTP {}", status_text(head.status))));
      }
      return {};
    };
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
      // Tested before the append, so the body never grows past kMaxPointerBytes. The flag tells
      // this refusal apart from a network failure after get() has returned.
      if (body.size() + chunk.size() > kMaxPointerBytes) {
        oversized = true;
        return std::unexpected(failure("pointer text too long"));
      }
      body.append(chunk);
      return {};
    };
    auto result = client.get(pointer_url, handlers);
    // Text that arrived but holds no digest is a final answer too and is not asked for again.
    if (result) return parse_lfs_pointer(body);
    if (oversized) {
      log().info("[Download] {} is longer than {} bytes, so it is not a pointer text and names no checksum",
                 pointer_url, kMaxPointerBytes);
      return std::nullopt;
    }
    const auto& error = result.error();
    const std::string text = std::holds_alternative<TransportError>(error)
                                 ? std::get<TransportError>(error).text
                                 : std::get<TindlewickError>(error).message();
    log().warn("[Download] Checksum lookup attempt {} failed: {}", attempt, text);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The verified download

namespace {

class FileDescriptor {
 public:
  // Drops the result of close; download_verified therefore calls close() itself where a failure
  // matters.
  ~FileDescriptor() { close(); }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  int get() const { return fd_; }
  int close() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    // Cleared even if close failed: Linux has released the number by then, and a second close
    // could hit a file opened since.
    fd_ = -1;
    return result;
  }

 private:
  int fd_ = -1;
};

std::string hex(const unsigned char* data, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xA7 becomes "a7".
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// SHA-256 of a stream, computed on a thread of its own so that hashing
// overlaps receiving and writing: on a link faster than the hash (loopback,
// fast LANs) the download is then bound by the slower of the two, not their
// sum. Chunks are copied into a few reusable buffers; when all are in use the
// feeder waits, so memory stays at kBuffers chunks.
class StreamDigest {
 public:
  StreamDigest() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
    // Started in the constructor's body, when all members are initialised, since run() uses the
    // mutex and the queue at once. If the set-up failed there is no worker, and ok() must be
    // checked before update() or finish() is called.
    if (ok_) worker_ = std::thread([this] { run(); });
  }
  ~StreamDigest() { stop(); }
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  bool ok() const { return ok_; }

  void update(std::string_view chunk) {
    std::unique_lock lock(mutex_);
    // Blocks while kBuffers chunks are queued, which slows the download down to the speed of the
    // hash. The chunk being hashed has already left the queue and is not counted.
    space_.wait(lock, [this] { return queued_.size() < kBuffers; });
    std::string buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    // Copies the bytes, because curl's buffer is valid just for the length of the callback. A
    // spare buffer keeps its capacity, so after the first few chunks this rarely allocates.
    buffer.assign(chunk);
    queued_.push_back(std::move(buffer));
    work_.notify_one();
  }

  // Waits for every queued chunk and returns the digest in lower-case hex.
  std::string finish() {
    // Once the worker has been joined, this thread alone uses ctx_, so no lock is needed below.
    // Call this once and last: a chunk queued afterwards would never be hashed.
    stop();
    std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), raw.data(), &length);
    return hex(raw.data(), length);
  }

 private:
  static constexpr std::size_t kBuffers = 8;

  void run() {
    for (;;) {
      std::string buffer;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return !queued_.empty() || closing_; });
        // The wait also ends when closing_ is set, but the thread leaves only once the queue is
        // empty, so the digest covers each queued chunk.
        if (queued_.empty()) return;
        buffer = std::move(queued_.front());
        queued_.pop_front();
      }
      // Hashes without the lock, so that update() can queue more meanwhile. One worker taking
      // chunks from the front keeps them in stream order.
      EVP_DigestUpdate(ctx_.get(), buffer.data(), buffer.size());
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(buffer));
      space_.notify_one();
    }
  }

  // May run twice, from finish() and again from the destructor; the second time the thread is no
  // longer joinable. It also copes with a worker that was never started.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      work_.notify_one();
    }
    if (worker_.joinable()) worker_.join();
  }

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx_;
  bool ok_ = false;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable space_;
  std::deque<std::string> queued_;  // guarded by mutex_
  std::vector<std::string> spare_;  // guarded by mutex_
  bool closing_ = false;            // guarded by mutex_
  std::thread worker_;
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// 16 MiB, or 16,777,216 bytes, between two requests to start writing back.
constexpr std::uint64_t kWritebackStep = 16ULL << 20;

}  // namespace

// The handlers check and store the data during get(); the checks that need the whole file follow,
// and the rename comes last, so a failed download leaves an existing destination untouched. Both
// paths must be on the same file system, because a rename cannot cross from one to another.
Result<void> download_verified(HttpClient& client, const std::string& url,
                               const std::filesystem::path& destination,
                               const std::filesystem::path& temp_path, const DownloadChecks& checks,
                               const ProgressCallback& on_progress) {
  // Declared before the descriptor so that the file is closed before the
  // guard deletes it.
  std::optional<TempFileGuard> guard;
  FileDescriptor file;
  StreamDigest digest;
  if (!digest.ok()) {
    return std::unexpected(failure("Could not start the checksum computation"));
  }
  // Collects the first kHeadBytes of the body, which may arrive spread over several chunks.
  std::string head;
  head.reserve(kHeadBytes);
  bool head_done = false;
  std::uint64_t written = 0;
  std::uint64_t writeback_from = 0;
  std::optional<std::uint64_t> announced;

  ResponseHandlers handlers;
  // Refuses a bad status, type or announced size before the file is created, so such an answer
  // leaves nothing on disk.
  handlers.on_head = [&](const ResponseHead& response) -> Result<void> {
    if (response.status < 200 || response.status > 299) {
      return std::unexpected(failure(fmt::format("HTTP {}: {}", status_text(response.status), url)));
    }
    if (response.content_type && content_type_is_web_page(*response.content_type)) {
      return std::unexpected(failure(std::string(kWebPageMessage)));
    }
    // Stays empty when the server names no length; the limits are then enforced by the running
    // count and the checks after the transfer.
    announced = response.content_length;
    if (announced && *announced < checks.min_size) {
      return std::unexpected(
          failure(fmt::format("Server reported {} bytes, expected at least {} \u2014 not a valid model file.",
                              *announced, checks.min_size)));
    }
    if (announced && *announced > checks.max_size) {
      return std::unexpected(
          failure(fmt::format("Server reported {} bytes, expected at most {} \u2014 not a valid model file.",
                              *announced, checks.max_size)));
    }
    // Set before the open, so that every later failure removes the temporary file. O_TRUNC empties
    // a leftover of the same name; a download is not resumed.
    guard.emplace(temp_path);
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
      return std::unexpected(failure(fmt::format("Failed to create file: {}", os_error_text(errno))));
    file.reset(fd);
    return {};
  };
  handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
    if (!head_done) {
      // Takes just what the head still lacks: if kHeadBytes were 16, two chunks of 10 bytes would
      // give 10 and then 6. Bytes are written before the head is complete, and a refusal later on
      // removes them with the file.
      const auto take = std::min(kHeadBytes - head.size(), chunk.size());
      head.append(chunk.substr(0, take));
      if (head.size() == kHeadBytes) {
        if (auto ok = check_head(head, checks); !ok) return ok;
        head_done = true;
      }
    }
    // written never exceeds max_size, so the subtraction cannot wrap, whereas a sum could
    // overflow. With a maximum of 100 and 90 written, a chunk of 10 passes and one of 11 fails.
    if (chunk.size() > checks.max_size - written) {
      return std::unexpected(failure(
          fmt::format("The server sent more than {} bytes \u2014 not a valid model file.", checks.max_size)));
    }
    digest.update(chunk);
    std::string_view rest = chunk;
    // write may take just a part of the data, so the loop goes on with the rest. A call
    // interrupted by a signal wrote nothing and is repeated.
    while (!rest.empty()) {
      const ssize_t n = ::write(file.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(failure(fmt::format("Write failed: {}", os_error_text(errno))));
      if (n == 0) return std::unexpected(failure("Write failed: failed to write whole buffer"));
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    written += chunk.size();
    // Start writing back to the disk as the file grows, so the sync before
    // the rename does not have to write the whole file at the end. Errors
    // surface at that sync.
    if (written - writeback_from >= kWritebackStep) {
      ::sync_file_range(file.get(), static_cast<off_t>(writeback_from),
                        static_cast<off_t>(written - writeback_from), SYNC_FILE_RANGE_WRITE);
      // Moves on even if the call failed, because the fsync below covers the whole file anyway.
      writeback_from = written;
    }
    if (on_progress) on_progress(written, announced);
    return {};
  };

  if (auto result = client.get(url, handlers); !result) {
    auto& error = result.error();
    if (auto* transport = std::get_if<TransportError>(&error)) {
      // A body cut short of its announced length is the same fault as one
      // that ends early without an error.
      if (transport->partial_body && announced) {
        return std::unexpected(failure(
            fmt::format("Download incomplete ({} of {} bytes). Please try again.", written, *announced)));
      }
      return std::unexpected(map_stream_error(*transport, client.options().read_timeout));
    }
    // An error from the handlers already carries its message for the user and is passed on
    // unchanged.
    return std::unexpected(std::get<TindlewickError>(std::move(error)));
  }
  // A body shorter than kHeadBytes never filled the head in on_chunk, so it is checked here with
  // whatever came, even nothing.
  if (!head_done) {
    if (auto ok = check_head(head, checks); !ok) return ok;
  }
  // Must come before the rename; otherwise a crash could leave the final name on a file whose data
  // never reached the disk.
  if (::fsync(file.get()) != 0) {
    return std::unexpected(failure(fmt::format("Write failed: {}", os_error_text(errno))));
  }
  // Closed by hand because some file systems report a write error only at close, and the
  // destructor would drop it.
  if (file.close() != 0) {
    return std::unexpected(failure(fmt::format("Write failed: {}", os_error_text(errno))));
  }
  if (announced && written != *announced) {
    return std::unexpected(
        failure(fmt::format("Download incomplete ({} of {} bytes). Please try again.", written, *announced)));
  }
  // Needed although on_head checks the minimum, since that check is skipped when no length was
  // announced.
  if (written < checks.min_size) {
    return std::unexpected(failure(
        fmt::format("Downloaded file is too small ({} bytes) \u2014 not a valid model file.", written)));
  }
  // Waits until the worker has hashed the last chunk; the file is already closed, but the hash may
  // lag behind the writes.
  const std::string computed = digest.finish();
  if (checks.expected_sha256) {
    const std::string& expected = *checks.expected_sha256;
    if (ascii_lower(expected) == computed) {
      log().info("[Download] Checksum verified");
    } else {
      // The message shows the first 16 of the 64 digits on each side, which is enough to tell them
      // apart.
      return std::unexpected(failure(fmt::format("Checksum mismatch. Expected: {}..., got: {}...",
                                                 expected.substr(0, 16), computed.substr(0, 16))));
    }
  } else {
    log().warn("[Download] No expected checksum available; relying on size/type/magic checks");
  }
  std::error_code ec;
  // Replaces an existing destination in one step, so another process sees either the old file or
  // the complete new one.
  std::filesystem::rename(temp_path, destination, ec);
  if (ec) return std::unexpected(failure(fmt::format("Rename failed: {}", os_error_text(ec.value()))));
  // The temporary name is no longer in use here, so the guard must not delete what may later
  // appear under it. The guard is set by now, since get() succeeds only after on_head has.
  guard->disarm();
  return {};
}

}  // namespace tindlewick::whisper::download
