#pragma once
// An in-memory http::Client: answers from a table of scripted replies keyed by
// URL and records every request it was asked to send. It keeps the client
// contract of http/client.h (header and URL checks, redirects followed by
// GET only and counted, stall and total deadlines measured on its Clock,
// handlers that end the request), so code tested against it behaves the same
// over the real client; tests/http/client_contract_test.cpp holds both to it.
//
// Requests to an origin that no route uses fail as a connection failure;
// unknown paths of a known origin get 404. Any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "http/client.h"

namespace tindlewick::test_support {

class FakeHttpClient final : public http::Client {
 public:
  struct Reply {
    long status = 200;
    // Sent as given; a Content-Length is added unless `chunked`.
    http::Headers headers;
    // The body, in the pieces the handlers receive.
    std::vector<std::string> chunks;
    // No Content-Length: the body's end is the end of the stream.
    bool chunked = false;
    // Announce this length instead of the body's (a longer one means the
    // body is cut short).
    std::optional<std::uint64_t> announced_length;
    // After the chunks the connection closes (a chunked body ends early).
    bool drop = false;
    // After the chunks nothing more comes: the request waits on the Clock
    // until its stall or total deadline passes.
    bool stall = false;
    // A slow sender: each chunk arrives this long after the previous one
    // (after the head for the first), waited on the Clock; a stall or total
    // deadline that passes first ends the request as it would on a network.
    std::chrono::nanoseconds pause{0};
    // Fail at once with this error instead of answering.
    std::optional<http::Error> error;

    static Reply text(long status, std::string body, std::string content_type = "text/plain");
    static Reply redirect(std::string location, long status = 302);
  };

  struct Seen {
    http::Method method;
    std::string url;
    http::Headers headers;
    std::string body;
  };

  // `clock` measures the deadlines; a stalled reply sleeps on it.
  explicit FakeHttpClient(Clock& clock = system_clock()) : clock_(&clock) {}

  // Every request for `url` (scheme, host, port, path and query, as sent)
  // gets `reply`.
  void serve(const std::string& url, Reply reply) { serve_sequence(url, {std::move(reply)}); }
  // The n-th request for `url` gets replies[n]; the last one repeats.
  void serve_sequence(const std::string& url, std::vector<Reply> replies);

  std::vector<Seen> requests() const;

  std::expected<void, http::Failure> send(const http::Request& request,
                                          const http::ResponseHandlers& handlers) override;

 private:
  struct Route {
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  // The reply for `url`, or an error when its origin is unknown.
  std::expected<Reply, http::Error> answer(const std::string& url, const std::string& origin);

  Clock* clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;  // guarded by mutex_
  std::vector<Seen> seen_;               // guarded by mutex_
};

}  // namespace tindlewick::test_support
