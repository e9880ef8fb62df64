/*
 * Carries out one request with libcurl, hop by hop. send sets up its handles once, then for each
 * URL checks it, runs the transfer in a poll loop that watches the deadlines, and either finishes
 * or goes on to the redirect's target. libcurl calls on_header and on_body from inside that loop;
 * they work on the hop's Transfer, which gathers the header fields, decides once between redirect
 * and answer, and keeps a handler's error until send can return it.
 */
#include "http/client_curl.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "core/ascii.h"
#include "http/request_check.h"
#include "http/url_policy.h"

namespace tindlewick::http {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

Error error_of(Error::Kind kind, std::string text, const std::string& url, int redirects) {
  return Error{.kind = kind, .text = std::move(text), .url = url, .redirects = redirects};
}

// The state of one hop of a request.
struct Transfer {
  // Borrowed from send, like the three pointers below; a Transfer lives for one pass of the
  // redirect loop.
  const Request* request = nullptr;
  const ResponseHandlers* handlers = nullptr;
  Clock* clock = nullptr;
  CURL* easy = nullptr;
  std::string url{};
  std::chrono::steady_clock::time_point last_activity{};
  Headers headers{};
  bool head_decided = false;
  bool redirecting = false;
  // libcurl's callbacks can return only a byte count, so a handler's error is kept here for send
  // to pick up.
  std::optional<TindlewickError> handler_error{};
};

// Decides, once the final head is known, whether this hop is a redirect to
// follow or the answer to hand to the handlers.
bool decide_head(Transfer& t) {
  t.head_decided = true;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
  // A 3xx without a Location, such as a plain 304, and a 3xx answer to a POST fall through and go
  // to the handlers as the response.
  if (t.request->method == Method::Get && status >= 300 && status < 400 && location != nullptr) {
    t.redirecting = true;
    return true;
  }
  ResponseHead head{.status = status, .headers = std::move(t.headers), .url = t.url};
  // libcurl reports -1 for an unknown length, as with a chunked body, and content_length then
  // stays empty; an announced 0 is kept as 0.
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    head.content_length = static_cast<std::uint64_t>(length);
  }
  if (t.handlers->on_head) {
    auto result = t.handlers->on_head(head);
    if (!result) {
      t.handler_error = std::move(result).error();
      return false;
    }
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.last_activity = t.clock->now();
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx) starts afresh.
    t.headers.clear();
    return length;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // The blank line ending a head decides nothing, as that head may be an interim 1xx; decide_head
  // waits for the first body byte or the end of the transfer.
  if (line.empty()) return length;
  if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
    // An obsolete folded line continues the previous value.
    auto& value = t.headers.back().value;
    value += ' ';
    value += trim_ascii(line, kAsciiBlanks);
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  t.headers.push_back(
      {std::string(line.substr(0, colon)), std::string(trim_ascii(line.substr(colon + 1), kAsciiBlanks))});
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Returning the error value makes libcurl end the transfer with a write error; send looks at
  // handler_error first and so returns the handler's own error instead.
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

Error classify(CURLcode code, const char* error_buffer, const std::string& url, int redirects) {
  Error error = error_of(Error::Kind::Other,
                         error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code), url,
                         redirects);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      error.kind = Error::Kind::Timeout;
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      error.kind = Error::Kind::Connect;
      break;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      error.kind = Error::Kind::Setup;
      break;
    case CURLE_PARTIAL_FILE:
      error.partial_body = true;
      break;
    default:
      break;
  }
  return error;
}

// The request headers as libcurl takes them, or nullptr when out of memory.
std::unique_ptr<curl_slist, ListDeleter> header_list(const Request& request, bool& ok) {
  // With no fields to add, the result is null and `ok` is still true, so the caller must test `ok`
  // and not the pointer.
  std::unique_ptr<curl_slist, ListDeleter> list;
  ok = true;
  auto append = [&](const std::string& line) {
    // On success this is the head of the list, usually the same pointer as before, so ownership is
    // released before the reset, which would otherwise free the list just extended. On failure the
    // old list stays owned.
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) {
      ok = false;
      return;
    }
    (void)list.release();
    list.reset(next);
  };
  // No "Expect: 100-continue" round trip before a large POST body.
  if (request.method == Method::Post) append("Expect:");
  for (const auto& header : request.headers) {
    if (!ok) break;
    // "Name;" is libcurl's way to send a header with an empty value.
    append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  return list;
}

}  // namespace

CurlClient::CurlClient(Clock& clock, CurlClientOptions options) : clock_(&clock), options_(options) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<void, Failure> CurlClient::send(const Request& request, const ResponseHandlers& handlers) {
  if (auto bad = check_request_headers(request)) return std::unexpected(Failure(std::move(*bad)));
  // Taken once, before the first hop, so the total deadline covers all redirects together, while
  // the stall deadline restarts at each hop.
  const auto started = clock_->now();

  const auto setup_failure = [&](std::string text) {
    return std::unexpected(Failure(error_of(Error::Kind::Setup, std::move(text), request.url, 0)));
  };
  std::unique_ptr<CURL, EasyDeleter> easy_handle(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi_handle(curl_multi_init());
  if (!easy_handle || !multi_handle) return setup_failure("libcurl could not create a handle");
  CURL* easy = easy_handle.get();
  CURLM* multi = multi_handle.get();
  bool headers_ok = false;
  const auto headers = header_list(request, headers_ok);
  if (!headers_ok) return setup_failure("libcurl could not build the request headers");

  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  CURLcode code = CURLE_OK;
  // After a first failure the remaining options are skipped, so the single check after the last
  // one reports that failure.
  auto set = [&](auto option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer.data());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed below, so that each target is checked.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  if (request.connect_timeout)
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  // Larger reads mean fewer, larger chunks when the link is fast.
  set(CURLOPT_BUFFERSIZE, 256L * 1024L);
  if (headers) set(CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps a pointer to the body, not a copy, so the request must stay unchanged until send
  // returns; the explicit size lets the body hold zero bytes.
  if (request.method == Method::Post) {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.data());
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  if (code != CURLE_OK) return setup_failure(curl_easy_strerror(code));

  std::string current = request.url;
  for (int redirects = 0;; ++redirects) {
    if (auto refused = check_hop(request.url, current)) {
      refused->redirects = redirects;
      return std::unexpected(Failure(std::move(*refused)));
    }
    // Fresh for each hop, so a redirect's header fields and decision don't carry over; libcurl is
    // given the new address below because the old object is gone.
    Transfer t{.request = &request, .handlers = &handlers, .clock = clock_, .easy = easy, .url = current};
    t.last_activity = clock_->now();
    // Cleared so that classify can't pick up text from an earlier hop.
    error_buffer[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_URL, current.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);

    curl_multi_add_handle(multi, easy);
    std::optional<Error> wait_error;
    for (;;) {
      int running = 0;
      const CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        wait_error = error_of(Error::Kind::Other, curl_multi_strerror(mc), current, redirects);
        break;
      }
      // Tested before the deadlines, so a transfer that has just finished is never turned into a
      // timeout.
      if (running == 0) break;
      const auto now = clock_->now();
      auto left = std::chrono::milliseconds::max();
      if (request.stall_timeout) {
        const auto idle = now - t.last_activity;
        if (idle >= *request.stall_timeout) {
          wait_error = error_of(Error::Kind::Timeout,
                                fmt::format("No data received for {} ms", request.stall_timeout->count()),
                                current, redirects);
          break;
        }
        left = std::min(left,
                        std::chrono::duration_cast<std::chrono::milliseconds>(*request.stall_timeout - idle));
      }
      if (request.total_timeout) {
        const auto elapsed = now - started;
        if (elapsed >= *request.total_timeout) {
          wait_error = error_of(
              Error::Kind::Timeout,
              fmt::format("Operation timed out after {} milliseconds", request.total_timeout->count()),
              current, redirects);
          break;
        }
        left = std::min(
            left, std::chrono::duration_cast<std::chrono::milliseconds>(*request.total_timeout - elapsed));
      }
      // Sleeps until the nearest deadline but no longer than poll_interval, which must be at least
      // 1 ms for the clamp. With 0.4 ms left the cast gives 0 and the lower bound makes it 1,
      // which avoids a busy loop; with no deadline set, the interval alone applies.
      const auto wait = std::clamp(left, std::chrono::milliseconds(1), options_.poll_interval);
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    // Stays CURLE_OK when a deadline ended the loop, since there is no completion message then;
    // that is why wait_error is looked at before it.
    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    // Stops a transfer that is still unfinished, and lets the next hop add the same handle again.
    curl_multi_remove_handle(multi, easy);

    if (t.handler_error) return std::unexpected(Failure(std::move(*t.handler_error)));
    if (wait_error) return std::unexpected(Failure(std::move(*wait_error)));
    if (result != CURLE_OK) {
      return std::unexpected(Failure(classify(result, error_buffer.data(), current, redirects)));
    }
    // A response without a body never reaches on_body, so its head is decided here. False means
    // on_head refused, so handler_error is set.
    if (!t.head_decided && !decide_head(t)) return std::unexpected(Failure(std::move(*t.handler_error)));
    if (!t.redirecting) return {};

    // Not null here, since decide_head redirects only with a location. The text belongs to the
    // easy handle, so it is copied into `current` before the next hop changes that handle.
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    // With max_redirects at 10, the tenth redirect is followed (9 + 1 > 10 is false) and the
    // eleventh fails (10 + 1 > 10), reporting 10 followed.
    if (redirects + 1 > request.max_redirects) {
      return std::unexpected(Failure(error_of(
          Error::Kind::TooManyRedirects,
          fmt::format("Maximum ({}) redirects followed", request.max_redirects), location, redirects)));
    }
    current = location;
  }
}

}  // namespace tindlewick::http
