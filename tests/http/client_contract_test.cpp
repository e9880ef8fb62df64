// The contract of http::Client (http/client.h), held by every client: the
// libcurl client against a loopback server, the same client as the program
// reaches it through the network module, and the in-memory fake that the
// other suites use in its place. Then the module's own faults: a module that
// cannot be loaded, and many first requests at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/client.h"
#include "http/client_curl.h"
#include "http/client_module.h"
#include "support/fake_clock.h"
#include "support/fake_http_client.h"
#include "support/mock_model_hub.h"

namespace tindlewick::http {
namespace {

using test_support::FakeClock;
using test_support::FakeHttpClient;
using test_support::MockModelHub;
using test_support::MockResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// One scripted answer, in terms both servers understand.
struct Answer {
  long status = 200;
  std::string body{};
  std::string content_type = "text/plain";
  std::vector<Header> headers{};
  // Empty unless the answer is a redirect; may be a path or a full URL.
  std::string location{};
  // A chunked body announces no length, so a client learns its end from the last chunk and not
  // from a byte count.
  bool chunked = false;
  // Close the connection after this many body bytes.
  std::optional<std::size_t> drop_after{};
  // Send nothing more after this many body bytes.
  std::optional<std::size_t> stall_after{};

  static Answer text(long status, std::string body) {
    return Answer{.status = status, .body = std::move(body)};
  }
  static Answer redirect(std::string location) {
    return Answer{.status = 302, .location = std::move(location)};
  }
};

// What the server side saw of one request.
struct Received {
  std::string method;
  // Given without the backend's origin, so that one expectation fits both servers.
  std::string path;
  Headers headers;
  std::string body;
};

// A client and the server it talks to.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Client& client() = 0;
  virtual std::string origin() const = 0;
  // An origin where nothing accepts connections.
  virtual std::string unreachable_origin() const = 0;
  virtual void serve(const std::string& path, const Answer& answer) = 0;
  virtual std::vector<Received> received() const = 0;
  // Waits until some answer has stalled (true at once where stalls need no wait).
  virtual bool wait_for_stall() = 0;

  // Lives in the base class, so it is built before the clients that the derived classes construct
  // with it and is destroyed after them.
  FakeClock clock;
};

class CurlBackend final : public Backend {
 public:
  // The client in process, or through the built module as the program
  // sends.
  explicit CurlBackend(bool through_module)
      : client_(through_module
                    ? std::unique_ptr<Client>(std::make_unique<ModuleClient>(TW_CURL_MODULE, clock))
                    : std::make_unique<CurlClient>(clock)) {
    // This second hub is destroyed when the constructor ends. Its origin is kept as an address
    // that was valid a moment ago and has no server behind it any more.
    MockModelHub closed;
    closed_origin_ = closed.origin();
  }
  Client& client() override { return *client_; }
  std::string origin() const override { return hub_.origin(); }
  std::string unreachable_origin() const override { return closed_origin_; }
  // Translates the answer into the hub's own response. The two cut-off points are copied just when
  // they are set, so otherwise the hub's defaults stand.
  void serve(const std::string& path, const Answer& answer) override {
    MockResponse response =
        MockResponse::text(static_cast<int>(answer.status), answer.body, answer.content_type);
    response.location = answer.location;
    for (const auto& header : answer.headers) response.headers.emplace_back(header.name, header.value);
    response.chunked = answer.chunked;
    if (answer.drop_after) response.drop_after = *answer.drop_after;
    if (answer.stall_after) response.stall_after = *answer.stall_after;
    hub_.serve(path, response);
  }
  std::vector<Received> received() const override {
    std::vector<Received> out;
    for (const auto& request : hub_.received()) {
      Received r{request.method, request.path, {}, request.body};
      for (const auto& [name, value] : request.headers) r.headers.push_back({name, value});
      out.push_back(std::move(r));
    }
    return out;
  }
  // The limit is real time, not the fake clock: the server runs on its own and must be given a
  // chance to reach the stall.
  bool wait_for_stall() override { return hub_.wait_for_stall(std::chrono::seconds(20)); }

 private:
  MockModelHub hub_;
  std::string closed_origin_;
  // Declared after hub_, so it is destroyed first and the client is gone before its server stops.
  std::unique_ptr<Client> client_;
};

class FakeBackend final : public Backend {
 public:
  Client& client() override { return client_; }
  // A remote https origin, in contrast to the curl backend's loopback http. The redirect test
  // relies on this difference.
  std::string origin() const override { return "https://hub.fake.test"; }
  std::string unreachable_origin() const override { return "https://nothing.fake.test"; }
  // Builds the reply that the hub would produce on the wire: headers, announced length, and the
  // body in pieces. A 300 KiB body becomes five pieces, four of 64 KiB and one of 44 KiB; an empty
  // body becomes none.
  void serve(const std::string& path, const Answer& answer) override {
    FakeHttpClient::Reply reply;
    reply.status = answer.status;
    // A redirect without a body carries no Content-Type, while an empty answer that is no redirect
    // still does.
    if (!answer.body.empty() || answer.location.empty())
      reply.headers.push_back({"Content-Type", answer.content_type});
    if (!answer.location.empty()) reply.headers.push_back({"Location", answer.location});
    for (const auto& header : answer.headers) reply.headers.push_back(header);
    reply.chunked = answer.chunked;
    std::string_view body = answer.body;
    // Cuts the body but still announces its full size. With 20 bytes and drop_after 5 the client
    // is promised 20 and gets 5, and so can tell that the body is incomplete. A chunked answer
    // announces nothing, and the drop flag alone marks the cut.
    if (const auto cut = answer.drop_after ? answer.drop_after : answer.stall_after) {
      body = body.substr(0, *cut);
      if (!answer.chunked) reply.announced_length = answer.body.size();
      reply.drop = answer.drop_after.has_value();
      reply.stall = answer.stall_after.has_value();
    }
    // Pieces of 64 KiB, as a network would hand them over.
    for (std::size_t at = 0; at < body.size(); at += 64 * 1024)
      reply.chunks.emplace_back(body.substr(at, 64 * 1024));
    client_.serve(origin() + path, reply);
  }
  std::vector<Received> received() const override {
    std::vector<Received> out;
    for (const auto& seen : client_.requests()) {
      // Strips the origin to match what the hub records. A request to some other origin keeps its
      // whole URL, so it cannot pass for one of the served paths.
      const std::string path = seen.url.starts_with(origin()) ? seen.url.substr(origin().size()) : seen.url;
      out.push_back({seen.method == Method::Post ? "POST" : "GET", path, seen.headers, seen.body});
    }
    return out;
  }
  bool wait_for_stall() override { return true; }

 private:
  FakeHttpClient client_{clock};
};

// What the handlers of one request saw.
struct Seen {
  // A list and not a single head, so that a test can show that just one was handed over, for
  // instance after redirects.
  std::vector<ResponseHead> heads;
  std::string body;
  int chunks = 0;
};

// Runs each test once per backend, named by the parameter. Tests script answers with
// backend_->serve(), send through send() or fetch(), and then compare what the handlers saw with
// what the server received. Each test gets a new backend, so recorded requests do not carry over
// from one test to the next.
class ClientContract : public ::testing::TestWithParam<std::string> {
 protected:
  ClientContract() {
    // "curl" and "module" share one backend and differ just in how its client is made.
    if (GetParam() == "curl" || GetParam() == "module")
      backend_ = std::make_unique<CurlBackend>(GetParam() == "module");
    else
      backend_ = std::make_unique<FakeBackend>();
  }

  std::string url(const std::string& path) const { return backend_->origin() + path; }

  // Records what the handlers are given into seen and accepts all of it, so an error returned from
  // here comes from the client and not from a handler.
  std::expected<void, Failure> send(const Request& request, Seen& seen) {
    ResponseHandlers handlers;
    handlers.on_head = [&](const ResponseHead& head) -> Result<void> {
      // Checked inside the handler because the order of head and body can no longer be told from
      // seen once the request is over.
      EXPECT_EQ(seen.chunks, 0) << "the head comes before the body";
      seen.heads.push_back(head);
      return {};
    };
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
      seen.body.append(chunk);
      ++seen.chunks;
      // Counted after the append: once send_through_stall() reads the new total, these bytes have
      // already been handed over.
      body_bytes_ += chunk.size();
      return {};
    };
    return backend_->client().send(request, handlers);
  }

  // Sends on another thread and moves the clock on once the server has
  // stalled and the bytes sent before the stall have been handed over.
  std::expected<void, Failure> send_through_stall(const Request& request, Seen& seen,
                                                  std::size_t bytes_before_stall) {
    // The request runs on its own thread because send() blocks until the request ends, and this
    // thread has to move the clock meanwhile.
    auto future = std::async(std::launch::async, [&] { return send(request, seen); });
    // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(backend_->wait_for_stall());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The server having stalled does not mean that its bytes have reached the handler. Moving the
    // clock too early could end the request with "hello" still under way, and the body checks
    // would fail. The loop also ends when the request finishes early or after 20 seconds of real
    // time.
    while (body_bytes_ < bytes_before_stall && std::chrono::steady_clock::now() < give_up &&
           future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }
    // Each step moves the clock 31 seconds, just past the 30-second deadlines the tests use, and
    // repeats until the request returns. The clock moves on the far side of a 20 ms wait, so a
    // finished request is noticed before another step.
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      backend_->clock.advance(std::chrono::seconds(31));
    }
    return future.get();
  }

  // "hello", then nothing more until the end of the test.
  void serve_hello_then_silence(const std::string& path) {
    Answer answer = Answer::text(200, "hello, and then nothing more");
    // Cuts after the five letters of "hello"; the rest of the text is there to make the body
    // longer than what arrives.
    answer.stall_after = 5;
    backend_->serve(path, answer);
  }

  // Returns a reference into the result, so the result must outlive its use; the tests keep it in
  // a named variable. If there is no client error, the test is marked as failed and a static
  // placeholder is returned, which lets the remaining checks run without reading a missing error.
  static const Error& error_of(const std::expected<void, Failure>& result) {
    static const Error none{.text = "no client error"};
    if (result || !std::holds_alternative<Error>(result.error())) {
      ADD_FAILURE() << "expected a client error";
      return none;
    }
    return std::get<Error>(result.error());
  }

  std::unique_ptr<Backend> backend_;
  // Body bytes handed to send()'s handlers so far, across requests.
  std::atomic<std::size_t> body_bytes_{0};
};

TEST_P(ClientContract, GetHandsOverStatusHeadersAndTheWholeBodyInOrder) {
  std::string body(300 * 1024, '\0');
  // Repeats a to z. Since 26 does not divide the fake's 64 KiB pieces (65536 leaves 16 over), the
  // second piece starts with q and not a, so pieces lost or swapped change the body and the
  // comparison shows it.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  Answer answer = Answer::text(201, body);
  answer.headers = {{"X-Request-Id", "req-42"}};
  backend_->serve("/file", answer);

  Seen seen;
  ASSERT_TRUE(send(Request{.url = url("/file")}, seen));

  ASSERT_EQ(seen.heads.size(), 1u);
  const ResponseHead& head = seen.heads[0];
  EXPECT_EQ(head.status, 201);
  EXPECT_EQ(head.content_length, body.size());
  EXPECT_EQ(head.url, url("/file"));
  ASSERT_NE(head.header("x-request-id"), nullptr) << "names are matched without case";
  EXPECT_EQ(*head.header("x-request-id"), "req-42");
  ASSERT_NE(head.header("Content-Type"), nullptr);
  EXPECT_EQ(*head.header("Content-Type"), "text/plain");
  // An absent header is a null pointer, not an empty string.
  EXPECT_EQ(head.header("Retry-After"), nullptr);
  EXPECT_EQ(seen.body, body);

  const auto received = backend_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].path, "/file");
}

TEST_P(ClientContract, PostSendsItsBodyAndHeadersAsGiven) {
  Answer answer = Answer::text(200, R"({"ok":true})");
  answer.content_type = "application/json";
  backend_->serve("/v1/chat", answer);
  const std::string json = R"({"model":"m","messages":[{"role":"user","content":"h\u00e9"}]})";

  const auto response = fetch(
      backend_->client(),
      post_json(url("/v1/chat"), json, {{"Authorization", "Bearer sk-test"}, {"X-Request-Id", "abc\t123"}}));

  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->ok());
  EXPECT_EQ(response->body, R"({"ok":true})");
  ASSERT_NE(response->header("content-type"), nullptr);
  EXPECT_EQ(*response->header("content-type"), "application/json");
  const auto received = backend_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].body, json);
  for (const Header& expected : std::vector<Header>{{"Content-Type", "application/json"},
                                                    {"Authorization", "Bearer sk-test"},
                                                    {"X-Request-Id", "abc\t123"}}) {
    // Looks up the expected headers one by one, because a client may add further headers of its
    // own.
    const std::string* value = find_header(received[0].headers, expected.name);
    ASSERT_NE(value, nullptr) << expected.name;
    EXPECT_EQ(*value, expected.value) << expected.name;
  }
}

TEST_P(ClientContract, AHeaderWithAControlCharacterFailsBeforeAnythingIsSent) {
  backend_->serve("/v1/chat", Answer::text(200, "{}"));
  // The third value needs its length of 6: built from the bare literal, the string would end at
  // the zero byte and hold just "sk", which is a valid value.
  for (const std::string& bad : {std::string("sk-abc\r\nX-Injected: 1"), std::string("sk-abc\n"),
                                 std::string("sk\0abc", 6), std::string("sk-abc\x7f")}) {
    Seen seen;
    const auto result = send(post_json(url("/v1/chat"), "{}", {{"Authorization", "Bearer " + bad}}), seen);
    const Error& error = error_of(result);
    EXPECT_EQ(error.kind, Error::Kind::InvalidRequest);
    EXPECT_EQ(error.text, "Invalid value for header Authorization");
    // The message names the header but must not repeat its value, which here would put a key into
    // an error text.
    EXPECT_THAT(error.text, Not(HasSubstr("sk-abc")));
    EXPECT_TRUE(seen.heads.empty());
  }
  Seen seen;
  // A line break in the name is refused just as one in the value is.
  const auto bad_name = send(Request{.url = url("/v1/chat"), .headers = {{"X-A\r\nX-B", "1"}}}, seen);
  EXPECT_EQ(error_of(bad_name).kind, Error::Kind::InvalidRequest);
  // Covers all five attempts above: the check comes before the connection, so the server has seen
  // none of them.
  EXPECT_THAT(backend_->received(), IsEmpty());
}

TEST_P(ClientContract, GetFollowsRedirectsUpToItsLimitAndPostFollowsNone) {
  // The first hop gives a bare path and the second a full URL, so both forms of Location are
  // followed.
  backend_->serve("/hop/1", Answer::redirect("/hop/2"));
  backend_->serve("/hop/2", Answer::redirect(url("/final")));
  backend_->serve("/final", Answer::text(200, "arrived"));

  Seen seen;
  // The chain has exactly two redirects, so a limit of 2 is just enough.
  ASSERT_TRUE(send(Request{.url = url("/hop/1"), .max_redirects = 2}, seen));
  ASSERT_EQ(seen.heads.size(), 1u) << "the redirects themselves are not handed over";
  EXPECT_EQ(seen.heads[0].url, url("/final"));
  EXPECT_EQ(seen.body, "arrived");

  Seen too_far;
  // With a limit of 1 the client still asks for /hop/2 and stops at the redirect found there.
  // /final is not requested, and no head is handed over.
  const auto limited = send(Request{.url = url("/hop/1"), .max_redirects = 1}, too_far);
  EXPECT_EQ(error_of(limited).kind, Error::Kind::TooManyRedirects);
  EXPECT_EQ(error_of(limited).text, "Maximum (1) redirects followed");
  EXPECT_TRUE(too_far.heads.empty());

  Seen posted;
  // For a POST the 302 is itself the response: it succeeds, and the caller can read Location from
  // the head.
  ASSERT_TRUE(send(post_json(url("/hop/1"), "{}"), posted));
  ASSERT_EQ(posted.heads.size(), 1u);
  EXPECT_EQ(posted.heads[0].status, 302);
  ASSERT_NE(posted.heads[0].header("Location"), nullptr);

  std::vector<std::string> paths;
  for (const auto& r : backend_->received()) paths.push_back(r.method + " " + r.path);
  // Three requests for the full chain, two for the limited one and a single POST. An extra request
  // after a refused or unfollowed redirect would show up here.
  EXPECT_THAT(paths, ElementsAre("GET /hop/1", "GET /hop/2", "GET /final", "GET /hop/1", "GET /hop/2",
                                 "POST /hop/1"));
}

TEST_P(ClientContract, OnlyHttpsOrLoopbackHttpIsEverContacted) {
  for (const std::string& refused :
       {std::string("http://example.invalid/model.bin"), std::string("ftp://127.0.0.1/model.bin"),
        std::string("http://127.0.0.1@example.invalid/model.bin"),
        std::string("http://127.0.0.1.example.invalid/"), std::string("not a url")}) {
    Seen seen;
    const auto result = send(Request{.url = refused}, seen);
    EXPECT_EQ(error_of(result).kind, Error::Kind::UrlRefused) << refused;
    EXPECT_EQ(error_of(result).url, refused);
    EXPECT_EQ(error_of(result).redirects, 0);
  }
  EXPECT_THAT(backend_->received(), IsEmpty());

  // The rule holds for the target of a redirect too. The error names that target and not the URL
  // first asked for, and counts the one redirect that led to it.
  backend_->serve("/bounce", Answer::redirect("http://10.0.0.1/model.bin"));
  Seen seen;
  const auto result = send(Request{.url = url("/bounce")}, seen);
  EXPECT_EQ(error_of(result).kind, Error::Kind::UrlRefused);
  EXPECT_EQ(error_of(result).url, "http://10.0.0.1/model.bin");
  EXPECT_EQ(error_of(result).redirects, 1);
  // Only /bounce was asked for; the refused requests before it left no trace.
  EXPECT_EQ(backend_->received().size(), 1u);
}

// Plain http to this machine is for requests that start here (tests, a local
// backend): a redirect from a remote https origin may not lead to a service
// of this machine. The curl client's server is on loopback, the fake's origin
// is remote, so each holds one side of the rule.
TEST_P(ClientContract, ARedirectReachesPlainHttpOnThisMachineOnlyFromThisMachine) {
  // True for both curl backends, which must reach the local service, and false for the fake, which
  // must be refused.
  const bool starts_here = backend_->origin().starts_with("http://127.0.0.1");
  // For the fake this address is not served by anything; the refusal has to come before an attempt
  // to connect.
  const std::string local = starts_here ? url("/local") : "http://127.0.0.1:9/local";
  backend_->serve("/local", Answer::text(200, "a local service"));
  backend_->serve("/to-local", Answer::redirect(local));
  Seen seen;
  const auto result = send(Request{.url = url("/to-local")}, seen);
  if (starts_here) {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(seen.body, "a local service");
    return;
  }
  EXPECT_EQ(error_of(result).kind, Error::Kind::UrlRefused);
  // The text leaves out port and path, while the url field keeps the full target.
  EXPECT_EQ(
      error_of(result).text,
      "Refused to connect to http://127.0.0.1 (a redirect from another machine may lead only to https)");
  EXPECT_EQ(error_of(result).url, local);
  EXPECT_EQ(error_of(result).redirects, 1);
  EXPECT_TRUE(seen.heads.empty());
}

TEST_P(ClientContract, NothingListeningIsAConnectionFailure) {
  Seen seen;
  const auto result =
      send(Request{.url = backend_->unreachable_origin() + "/x", .connect_timeout = std::chrono::seconds(5)},
           seen);
  EXPECT_EQ(error_of(result).kind, Error::Kind::Connect);
  EXPECT_TRUE(seen.heads.empty());
}

// A body of 1 MiB, which is 16 pieces in the fake, leaves plenty to hand over after the first
// piece. The count of 1 shows that the handler is not called again once it has returned an error.
TEST_P(ClientContract, AHandlerErrorEndsTheRequestAtOnce) {
  backend_->serve("/big", Answer::text(200, std::string(1 << 20, 'x')));
  int chunks = 0;
  ResponseHandlers handlers;
  handlers.on_chunk = [&](std::string_view) -> Result<void> {
    ++chunks;
    return std::unexpected(TindlewickError::model_download("enough"));
  };
  auto result = backend_->client().send(Request{.url = url("/big")}, handlers);
  ASSERT_FALSE(result);
  // A handler's own error comes back unchanged as the other alternative of Failure, so a caller
  // can tell it from a fault of the client.
  ASSERT_TRUE(std::holds_alternative<TindlewickError>(result.error()));
  EXPECT_EQ(std::get<TindlewickError>(result.error()).message(), "enough");
  EXPECT_EQ(chunks, 1);

  // The same handlers are used again with on_head added, so the count starts anew and must stay at
  // 0.
  chunks = 0;
  handlers.on_head = [](const ResponseHead& head) -> Result<void> {
    return std::unexpected(TindlewickError::network(std::to_string(head.status)));
  };
  result = backend_->client().send(Request{.url = url("/big")}, handlers);
  ASSERT_FALSE(result);
  EXPECT_EQ(std::get<TindlewickError>(result.error()).message(), "200");
  EXPECT_EQ(chunks, 0) << "a refused head gets no body";
}

TEST_P(ClientContract, ABodyCutShortIsAFailureMarkedPartial) {
  Answer announced = Answer::text(200, "0123456789abcdefghij");
  announced.drop_after = 5;
  backend_->serve("/announced", announced);
  // Copies the cut at 5 bytes as well; the two answers differ just in whether a length is
  // announced.
  Answer chunked = announced;
  chunked.chunked = true;
  backend_->serve("/chunked", chunked);

  Seen seen;
  const auto cut = send(Request{.url = url("/announced")}, seen);
  EXPECT_EQ(error_of(cut).kind, Error::Kind::Other);
  EXPECT_TRUE(error_of(cut).partial_body);
  // The bytes that did arrive are handed over before the failure, so a caller may already have
  // stored part of a body when it gets the error.
  EXPECT_EQ(seen.body, "01234");

  Seen seen_chunked;
  const auto cut_chunked = send(Request{.url = url("/chunked")}, seen_chunked);
  EXPECT_EQ(error_of(cut_chunked).kind, Error::Kind::Other);
  EXPECT_TRUE(error_of(cut_chunked).partial_body);
  EXPECT_EQ(seen_chunked.body, "01234");
}

TEST_P(ClientContract, TheStallDeadlineRunsOnTheClockFromTheLastPiece) {
  serve_hello_then_silence("/slow");
  Seen seen;
  // The total deadline of an hour is far away: at 31 seconds a step it would take 117 steps to
  // pass it. The failure must therefore come from the stall deadline, as its text confirms.
  const auto result = send_through_stall(Request{.url = url("/slow"),
                                                 .stall_timeout = std::chrono::seconds(30),
                                                 .total_timeout = std::chrono::hours(1)},
                                         seen, 5);
  EXPECT_EQ(error_of(result).kind, Error::Kind::Timeout);
  EXPECT_EQ(error_of(result).text, "No data received for 30000 ms");
  EXPECT_EQ(seen.body, "hello");
}

TEST_P(ClientContract, TheTotalDeadlineRunsOnTheClockFromTheCall) {
  serve_hello_then_silence("/slow");
  Seen seen;
  // The same silence, now with a total deadline of 30 seconds. The wording tells the two kinds of
  // timeout apart, since both have the kind Timeout.
  const auto result =
      send_through_stall(Request{.url = url("/slow"), .total_timeout = std::chrono::seconds(30)}, seen, 5);
  EXPECT_EQ(error_of(result).kind, Error::Kind::Timeout);
  EXPECT_EQ(error_of(result).text, "Operation timed out after 30000 milliseconds");
  EXPECT_EQ(seen.body, "hello");
}

TEST_P(ClientContract, FetchReadsUpToItsCapAndNoFurther) {
  backend_->serve("/manifest", Answer::text(200, std::string(100, 'm')));
  // Without an announced length the cap can be enforced just by counting the bytes that arrive, so
  // this answer tests that way and /manifest the one with a known length.
  Answer chunked = Answer::text(200, std::string(100, 'c'));
  chunked.chunked = true;
  backend_->serve("/stream", chunked);
  backend_->serve("/missing", Answer::text(404, "no such thing"));

  // The cap is inclusive: 100 bytes fit a cap of 100, and the same body fails at 99 below.
  const auto fits = fetch(backend_->client(), Request{.url = url("/manifest")}, 100);
  ASSERT_TRUE(fits) << fits.error().text;
  EXPECT_EQ(fits->body, std::string(100, 'm'));
  EXPECT_EQ(fits->url, url("/manifest"));

  for (const std::string path : {"/manifest", "/stream"}) {
    const auto over = fetch(backend_->client(), Request{.url = url(path)}, 99);
    ASSERT_FALSE(over) << path;
    EXPECT_EQ(over.error().kind, Error::Kind::BodyTooLarge) << path;
    EXPECT_EQ(over.error().text, "Response body larger than 99 bytes");
  }

  const auto missing = fetch(backend_->client(), Request{.url = url("/missing")});
  ASSERT_TRUE(missing) << "any status is a response";
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(missing->ok());
  EXPECT_EQ(missing->body, "no such thing");
}

// Callers word "no answer" and "an answer not read whole" differently.
TEST_P(ClientContract, FetchSaysWhetherTheHeadHadArrivedWhenItFailed) {
  Answer cut = Answer::text(200, "0123456789abcdefghij");
  cut.drop_after = 5;
  backend_->serve("/cut", cut);
  backend_->serve("/big", Answer::text(200, std::string(100, 'b')));

  // Two failures after the head, one from a broken connection and one from the cap, both keep the
  // status that had already arrived.
  const auto dropped = fetch(backend_->client(), Request{.url = url("/cut")});
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().head_received);
  EXPECT_EQ(dropped.error().status, 200);
  const auto over = fetch(backend_->client(), Request{.url = url("/big")}, 10);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().head_received);
  EXPECT_EQ(over.error().status, 200);

  // Two failures before any head, one on connecting and one on the URL check. The status is then
  // 0.
  const auto unreachable = fetch(backend_->client(), Request{.url = backend_->unreachable_origin() + "/x"});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, Error::Kind::Connect);
  EXPECT_FALSE(unreachable.error().head_received);
  EXPECT_EQ(unreachable.error().status, 0);
  const auto refused = fetch(backend_->client(), Request{.url = "http://example.invalid/x"});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().head_received);
}

// Each thread asks for a path with an answer of its own, so a body delivered to the wrong request
// would be noticed.
TEST_P(ClientContract, ThreadsSendThroughOneClientAtOnce) {
  constexpr int kThreads = 4;
  for (int i = 0; i < kThreads; ++i)
    backend_->serve("/t/" + std::to_string(i), Answer::text(200, "answer " + std::to_string(i)));
  std::vector<std::future<std::expected<Response, Error>>> answers;
  for (int i = 0; i < kThreads; ++i) {
    answers.push_back(std::async(std::launch::async, [this, i] {
      return fetch(backend_->client(), Request{.url = url("/t/" + std::to_string(i))});
    }));
  }
  for (int i = 0; i < kThreads; ++i) {
    auto response = answers[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "answer " + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientContract, ::testing::Values("curl", "module", "fake"),
                         [](const auto& info) { return info.param; });

// Without its module the program's client sends nothing: every request fails
// as one the library could not set up, naming the module, and stays failed.
TEST(ModuleClient, WithoutItsModuleEveryRequestFailsNamingTheModule) {
  FakeClock clock;
  const std::filesystem::path missing = "/nonexistent/tindlewick-curl.so";
  // Constructing the client with a missing module is not an error in itself; load() and the
  // requests report it.
  ModuleClient client(missing, clock);
  EXPECT_THAT(client.load().error().message(),
              HasSubstr("Cannot load the network module " + missing.string()));
  for (const auto& request :
       {Request{.url = "https://example.com/a"}, post_json("http://127.0.0.1:9/b", "{}")}) {
    SCOPED_TRACE(request.url);
    const auto sent = client.send(request, {});
    ASSERT_FALSE(sent.has_value());
    const auto* error = std::get_if<Error>(&sent.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, Error::Kind::Setup);
    EXPECT_THAT(error->text, HasSubstr("Cannot load the network module " + missing.string()));
    EXPECT_EQ(error->url, request.url);
  }
}

// Many first requests at once, as the program's workers send them while the
// warm-up loads the module: one module and one client serve them all, and
// every request is answered.
TEST(ModuleClient, ManyFirstRequestsAtOnceAreAllAnswered) {
  MockModelHub hub;
  hub.serve("/a", MockResponse::text(200, "answer", "text/plain"));
  FakeClock clock;
  ModuleClient client(TW_CURL_MODULE, clock);
  constexpr int kThreads = 8;
  // Declared after the hub and the client. A future from std::async waits for its thread when
  // destroyed, so the threads have ended before the objects they refer to go away.
  std::vector<std::future<std::expected<Response, Error>>> answers;
  for (int i = 0; i < kThreads; ++i)
    answers.push_back(
        std::async(std::launch::async, [&] { return fetch(client, {.url = hub.origin() + "/a"}); }));
  // Started with the requests possibly still waiting for the module, so an explicit load() runs
  // alongside the loads they cause.
  auto warm = std::async(std::launch::async, [&] { return client.load(); });
  const auto warmed = warm.get();
  EXPECT_TRUE(warmed.has_value()) << warmed.error().to_string();
  for (auto& answer : answers) {
    const auto response = answer.get();
    ASSERT_TRUE(response.has_value()) << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "answer");
  }
  // Exactly eight: no request was lost, and none was sent twice while the module was being loaded.
  EXPECT_EQ(hub.received().size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace tindlewick::http
