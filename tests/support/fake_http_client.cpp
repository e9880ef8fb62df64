/*
 * Plays out scripted replies as if they came over a network, without opening a connection. A
 * request first passes the header check, then loops over hops: each URL is checked and recorded,
 * its route looked up, and a redirect either starts the next hop or fails. The last reply goes to
 * the handlers as head, then chunks, with deadlines measured on the injected clock. Routes and
 * recorded requests share one mutex, which is released before handlers run or the clock sleeps, so
 * other threads can use the fake meanwhile.
 */
#include "support/fake_http_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "http/request_check.h"
#include "http/url_policy.h"

namespace tindlewick::test_support {
namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The parts of a URL the fake needs, split the way libcurl splits them.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, brackets kept around IPv6 literals
  std::string origin;  // scheme://host[:port], without user information
};

std::optional<UrlParts> split_url(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, colon));
  std::string authority = url.substr(colon + 3, url.find_first_of("/?#", colon + 3) - (colon + 3));
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty()) return std::nullopt;
  // A "[" without a "]" makes find return npos, and npos + 1 is 0; the host then comes out empty
  // and the URL is rejected below, as ":80" is.
  const auto host_end = authority.front() == '[' ? authority.find(']') + 1 : authority.find(':');
  parts.host = lower(authority.substr(0, host_end));
  if (parts.host.empty()) return std::nullopt;
  parts.origin = parts.scheme + "://" + lower(authority);
  return parts;
}

std::string resolve(const UrlParts& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  return base.origin + (location.starts_with("/") ? "" : "/") + location;
}

http::Error error_of(http::Error::Kind kind, std::string text, const std::string& url, int redirects) {
  return http::Error{.kind = kind, .text = std::move(text), .url = url, .redirects = redirects};
}

}  // namespace

FakeHttpClient::Reply FakeHttpClient::Reply::text(long status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.headers.push_back({"Content-Type", std::move(content_type)});
  reply.chunks.push_back(std::move(body));
  return reply;
}

FakeHttpClient::Reply FakeHttpClient::Reply::redirect(std::string location, long status) {
  Reply reply;
  reply.status = status;
  reply.headers.push_back({"Location", std::move(location)});
  return reply;
}

void FakeHttpClient::serve_sequence(const std::string& url, std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  // Serving a URL again replaces its script and restarts the count. `replies` must hold at least
  // one entry, since answer() indexes up to size() - 1.
  routes_[url] = Route{std::move(replies), 0};
}

std::vector<FakeHttpClient::Seen> FakeHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::expected<FakeHttpClient::Reply, http::Error> FakeHttpClient::answer(const std::string& url,
                                                                         const std::string& origin) {
  std::lock_guard lock(mutex_);
  if (auto it = routes_.find(url); it != routes_.end()) {
    Route& route = it->second;
    // With two replies, successive requests get entries 0, 1, 1 and so on. The reply is copied
    // out, so send() can use it after the lock is gone.
    Reply reply = route.replies[std::min(route.next, route.replies.size() - 1)];
    ++route.next;
    return reply;
  }
  const bool known_origin = std::any_of(routes_.begin(), routes_.end(), [&](const auto& route) {
    const auto parts = split_url(route.first);
    return parts && parts->origin == origin;
  });
  if (!known_origin) {
    // The count of 0 is a placeholder; send() fills in the real number of redirects.
    return std::unexpected(error_of(http::Error::Kind::Connect, "Failed to connect to " + origin, url, 0));
  }
  return Reply::text(404, "Not Found");
}

std::expected<void, http::Failure> FakeHttpClient::send(const http::Request& request,
                                                        const http::ResponseHandlers& handlers) {
  using Kind = http::Error::Kind;
  auto fail = [](http::Error error) { return std::unexpected(http::Failure(std::move(error))); };
  if (auto bad = http::check_request_headers(request)) return fail(std::move(*bad));
  // Taken once, before the first hop, so the total deadline spans all redirects.
  const auto started = clock_->now();

  std::string current = request.url;
  for (int redirects = 0;; ++redirects) {
    // The real client's rule and wording; the routes need the origin as well.
    if (auto refused = http::check_hop(request.url, current)) {
      refused->redirects = redirects;
      return fail(std::move(*refused));
    }
    const auto parts = split_url(current);
    if (!parts) {
      return fail(error_of(Kind::UrlRefused, "Refused to connect to an address that is not a valid URL",
                           current, redirects));
    }
    {
      // The scope ends the lock before answer(), which takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      seen_.push_back({request.method, current, request.headers,
                       request.method == http::Method::Post ? request.body : std::string()});
    }
    auto answered = answer(current, parts->origin);
    if (!answered) {
      answered.error().redirects = redirects;
      return fail(std::move(answered).error());
    }
    Reply& reply = *answered;
    if (reply.error) {
      http::Error error = *reply.error;
      error.url = current;
      error.redirects = redirects;
      return fail(std::move(error));
    }

    const std::string* location = http::find_header(reply.headers, "Location");
    // A POST, or a 3xx without a Location, falls through and is delivered to the handlers like an
    // ordinary response.
    if (request.method == http::Method::Get && reply.status >= 300 && reply.status < 400 && location) {
      const auto target = resolve(*parts, *location);
      // With max_redirects 2, the third redirect fails (2 + 1 > 2); the error reports 2 redirects
      // and the URL that was not followed.
      if (redirects + 1 > request.max_redirects) {
        return fail(error_of(Kind::TooManyRedirects,
                             fmt::format("Maximum ({}) redirects followed", request.max_redirects), target,
                             redirects));
      }
      current = target;
      continue;
    }

    std::uint64_t body_size = 0;
    for (const auto& chunk : reply.chunks) body_size += chunk.size();
    http::ResponseHead head{.status = reply.status, .headers = reply.headers, .url = current};
    // A chunked reply leaves content_length unset, which also turns off the short-body check
    // further down.
    if (!reply.chunked) {
      head.content_length = reply.announced_length.value_or(body_size);
      head.headers.push_back({"Content-Length", std::to_string(*head.content_length)});
    }
    if (handlers.on_head) {
      if (auto ok = handlers.on_head(head); !ok) return std::unexpected(http::Failure(std::move(ok).error()));
    }
    // Read after on_head, so time spent in that handler doesn't count as a stall.
    auto last_activity = clock_->now();
    using TimePoint = std::chrono::steady_clock::time_point;
    // Waits on the clock until `arrival` (max: nothing more comes); the error
    // of the stall or total deadline when one passes first.
    const auto wait_until = [&](TimePoint arrival) -> std::optional<http::Error> {
      const auto stall_end =
          request.stall_timeout ? last_activity + *request.stall_timeout : TimePoint::max();
      const auto total_end = request.total_timeout ? started + *request.total_timeout : TimePoint::max();
      const auto end = std::min({arrival, stall_end, total_end});
      const auto now = clock_->now();
      if (end > now) clock_->sleep_for(end - now);
      // An arrival exactly on a deadline counts as too late, and when both deadlines coincide the
      // stall is reported. At least one deadline must be set if `arrival` is max, because the
      // error text reads the timeout's value.
      if (arrival < stall_end && arrival < total_end) return std::nullopt;
      return stall_end <= total_end
                 ? error_of(Kind::Timeout,
                            fmt::format("No data received for {} ms", request.stall_timeout->count()),
                            current, redirects)
                 : error_of(Kind::Timeout,
                            fmt::format("Operation timed out after {} milliseconds",
                                        request.total_timeout->count()),
                            current, redirects);
    };
    for (const auto& chunk : reply.chunks) {
      if (reply.pause.count() > 0) {
        if (auto passed = wait_until(clock_->now() + reply.pause)) return fail(std::move(*passed));
      }
      // Catches a total deadline passed without a pause, for instance while a handler ran.
      if (request.total_timeout && clock_->now() - started >= *request.total_timeout) {
        return fail(
            error_of(Kind::Timeout,
                     fmt::format("Operation timed out after {} milliseconds", request.total_timeout->count()),
                     current, redirects));
      }
      // An empty chunk is no activity: with a 60 ms pause and a 100 ms stall timeout, an empty
      // chunk at 60 ms doesn't stop the stall at 100 ms.
      if (chunk.empty()) continue;
      if (handlers.on_chunk) {
        if (auto ok = handlers.on_chunk(chunk); !ok)
          return std::unexpected(http::Failure(std::move(ok).error()));
      }
      last_activity = clock_->now();
    }
    if (reply.stall) {
      // Nothing more comes: wait on the clock for the first deadline to pass.
      if (!request.stall_timeout && !request.total_timeout) {
        return fail(error_of(Kind::Other, "fake: a stalled reply to a request without a deadline", current,
                             redirects));
      }
      // Nothing is earlier than either deadline here, so wait_until always returns an error to
      // dereference.
      return fail(std::move(*wait_until(TimePoint::max())));
    }
    // Announcing 10 bytes and sending 4 reports 6 remaining. An announced length below the body's
    // size passes.
    if (head.content_length && body_size < *head.content_length) {
      http::Error error = error_of(
          Kind::Other,
          fmt::format("transfer closed with {} bytes remaining to read", *head.content_length - body_size),
          current, redirects);
      error.partial_body = true;
      return fail(std::move(error));
    }
    if (reply.drop) {
      http::Error error =
          error_of(Kind::Other, "transfer closed with outstanding read data remaining", current, redirects);
      error.partial_body = true;
      return fail(std::move(error));
    }
    // Any status delivered in full is a success here, 404 included; judging it is left to the
    // caller.
    return {};
  }
}

}  // namespace tindlewick::test_support
