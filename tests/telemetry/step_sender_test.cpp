/*
 * Exercises the background sending of telemetry steps: the exact bytes and headers, the limit on
 * reports in flight, the logging of failures and the redaction of details. Some tests run the real
 * HTTP client and worker pool against a local server, others put a fake client behind the same
 * reporter. Sending happens away from the caller, so a test either waits for the server to answer
 * or lets the reporter's scope end before it looks at requests and logs. The last two tests go one
 * layer up, through the onboarding command and function that log a line and pass the step to a
 * reporter.
 */
#include "telemetry/step_sender.h"

#include <gtest/gtest.h>

#include <atomic>

#include "crash_reporter/crash_report.h"
#include "http/client_curl.h"
#include "runtime/worker_pool.h"
#include "support/fake_clock.h"
#include "support/fake_http_client.h"
#include "support/process_log_capture.h"
#include "support/recording_step_reporter.h"
#include "support/reference_backend.h"
#include "telemetry/onboarding_step.h"
#include "telemetry/stalling_server.h"
#include "telemetry/telemetry_payload.h"

namespace tindlewick::telemetry {
namespace {

using namespace std::chrono_literals;

constexpr const char* kVersion = "0.6.17";

TelemetryIdentity full_identity(bool ephemeral) {
  return TelemetryIdentity{"machine-1", "token-1", "install-1", ephemeral};
}

// The sender over the real HTTP client and worker pool, towards `origin`.
struct RealSender {
  // The default limit of 32 is far above what most tests here send, so reports are dropped just in
  // the flood test, which passes 4.
  explicit RealSender(std::string origin, std::size_t max_in_flight = 32)
      : reporter(http, pool, {kVersion, std::move(origin), max_in_flight}) {}
  // The order of these members matters: reporter is built from http and pool, so both are declared
  // before it, and as destruction runs in reverse, it goes while they still exist.
  http::CurlClient http{system_clock()};
  runtime::WorkerPool pool;
  HttpStepReporter reporter;
};

TEST(TelemetryStepTest, EachReportReachesTheBackendWithItsPayloadBytesAndIdentityHeaders) {
  struct Case {
    const char* name;
    TelemetryIdentity identity;
    std::optional<std::string> details;
    std::vector<std::pair<std::string, std::string>> headers;  // those of the identity, by name
  };
  // Each row's details differ, so each expected body is unique and can identify its request. The
  // headers column names what must be present; the identity headers left out of it must be absent.
  // The last row shows that the ephemeral flag sends no header without an install id.
  const std::vector<Case> cases = {
      {"no identity", {}, std::nullopt, {}},
      {"linked and ephemeral",
       full_identity(true),
       "1200ms, 3.5s audio",
       {{"X-Machine-Id", "machine-1"},
        {"X-User-Token", "token-1"},
        {"X-Install-Id", "install-1"},
        {"X-Install-Id-Ephemeral", "1"}}},
      {"stored install id",
       full_identity(false),
       "x",
       {{"X-Machine-Id", "machine-1"}, {"X-User-Token", "token-1"}, {"X-Install-Id", "install-1"}}},
      {"ephemeral flag without an install id", {std::nullopt, std::nullopt, std::nullopt, true}, "y", {}},
  };
  // Recording is switched on because the checks below read the raw requests, not just the stored
  // telemetry.
  test_support::ReferenceBackend backend([](auto& options) { options.record_requests = true; });
  {
    RealSender sender(backend.origin());
    for (const auto& c : cases)
      sender.reporter.log_step("17a-2f", "pipeline", "completed", c.details, c.identity);
    // The wait is inside the sender's scope, so all four reports are answered before the reporter,
    // pool and client are torn down.
    ASSERT_TRUE(backend->wait_for_answered("/api/telemetry", static_cast<int>(cases.size()), 10s));
  }
  const auto requests = backend->requests();
  ASSERT_EQ(requests.size(), cases.size());
  const auto os_info = crash_reporter::collect_os_info();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Details without a value become a bare JSON null. The texts in the table hold no character
    // that JSON escapes, so putting quotes around them is enough.
    const std::string details = c.details ? "\"" + *c.details + "\"" : "null";
    // The body is compared as text, so key order and the lack of spaces are part of the check, not
    // just the values.
    const std::string body = R"({"session_id":"17a-2f","app_version":"0.6.17","os_info":")" + os_info +
                             R"(","step":"pipeline","status":"completed","details":)" + details + "}";
    // Reports may arrive in any order: find this one by its body.
    auto found = std::find_if(requests.begin(), requests.end(), [&](auto& r) { return r.body == body; });
    // Stops the test here on a mismatch, since the lines below dereference found.
    ASSERT_NE(found, requests.end()) << body;
    EXPECT_EQ(found->method, "POST");
    EXPECT_EQ(found->target, "/api/telemetry");
    EXPECT_EQ(found->header("Content-Type"), "application/json");
    for (const char* name : {"X-Machine-Id", "X-User-Token", "X-Install-Id", "X-Install-Id-Ephemeral"}) {
      // Looks the name up in the row: a header that is not listed there must not be sent at all,
      // not even with an empty value.
      auto expected =
          std::find_if(c.headers.begin(), c.headers.end(), [&](auto& h) { return h.first == name; });
      if (expected == c.headers.end())
        EXPECT_FALSE(found->header(name).has_value()) << name;
      else
        EXPECT_EQ(found->header(name), expected->second) << name;
    }
  }
  // The backend keeps what it received.
  const auto stored = backend->store().telemetry();
  ASSERT_EQ(stored.size(), cases.size());
  // Two rows set the ephemeral flag, but one of them has no install id and so sends no flag
  // header; the backend therefore stores the flag once.
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](auto& r) { return r.install_id_ephemeral; }), 1);
}

// Keeps each request and fails it as a time-out would.
class TimingOutClient final : public http::Client {
 public:
  // The request is copied before the failure is returned, so a test can still examine what would
  // have gone out. The response handlers are not called, as no answer arrives.
  std::expected<void, http::Failure> send(const http::Request& request,
                                          const http::ResponseHandlers&) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return std::unexpected(http::Failure(
        http::Error{http::Error::Kind::Timeout, "Operation timed out after 5000 milliseconds", request.url}));
  }
  // Returns a copy made under the lock, so the caller can read it without holding up or racing
  // with a send.
  std::vector<http::Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<http::Request> requests_;
};

TEST(TelemetryStepTest, HeadersGoOutInTheirDeclaredOrderWithTheFiveSecondTimeOut) {
  TimingOutClient http;
  runtime::WorkerPool pool;
  // The capture starts before the reporter exists and outlives it, so it also sees lines logged
  // while the reporter shuts down.
  test_support::ProcessLogCapture logs;
  {
    HttpStepReporter reporter(http, pool, {kVersion, "https://backend.test"});
    reporter.log_step("s", "paste", "completed", std::nullopt, full_identity(true));
  }
  // There is no explicit wait here: the test relies on the end of the reporter's scope to finish
  // the pending report, including its failure line.
  const auto seen = http.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].url, "https://backend.test/api/telemetry");
  EXPECT_EQ(seen[0].total_timeout, std::chrono::milliseconds(5000));
  std::vector<std::string> names;
  for (const auto& h : seen[0].headers) names.push_back(h.name);
  // full_identity(true) fills all four identity fields, so this is the longest list of headers,
  // and comparing vectors checks the order as well as the names.
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "X-Machine-Id", "X-User-Token", "X-Install-Id",
                                             "X-Install-Id-Ephemeral"}));
  const auto failures = logs.lines_containing("[Telemetry] Failed to send (offline?): ");
  ASSERT_EQ(failures.size(), 1u);
  // A failed report is expected when offline, so it must be logged at debug level, with the
  // client's own error text at the end.
  EXPECT_TRUE(failures[0].starts_with("debug: ")) << failures[0];
  EXPECT_TRUE(failures[0].ends_with("Operation timed out after 5000 milliseconds")) << failures[0];
}

TEST(TelemetryStepTest, AStalledBackendNeverHoldsTheCallerAndAFloodStaysBounded) {
  test_support::StallingServer server;
  test_support::ProcessLogCapture logs;
  {
    // With a limit of 4 and a server that answers nothing yet, the first four calls take the slots
    // and the other 50 - 4 = 46 are dropped.
    RealSender sender(server.origin(), 4);
    // Every call returns while the server still holds the earlier requests.
    for (int i = 0; i < 50; ++i) sender.reporter.log_step("s", "flood", "completed", std::nullopt, {});
    // The accepted requests are sent in the background, so the server's count is only meaningful
    // once four have arrived.
    ASSERT_TRUE(server.wait_for_arrivals(4));
    EXPECT_EQ(sender.reporter.dropped(), 46u);
    EXPECT_EQ(server.arrived(), 4);
    // Lets the held requests finish before the sender is destroyed; otherwise its teardown could
    // be held up until the server's own 20 s limit.
    server.release();
  }
  // Still four after the slots were freed: a dropped report is discarded, not queued for a later
  // try.
  EXPECT_EQ(server.arrived(), 4);
  const auto dropped = logs.lines_containing("[Telemetry] Dropped report flood: 4 already in flight");
  ASSERT_EQ(dropped.size(), 46u);
  EXPECT_TRUE(dropped.back().starts_with("debug: ")) << dropped.back();
  // The total in the message is a running one, so the last of the 46 lines carries the full count.
  EXPECT_NE(dropped.back().find("(46 dropped so far)"), std::string::npos) << dropped.back();
  // The answers themselves are never logged.
  EXPECT_TRUE(logs.lines_containing("[Telemetry] Failed").empty());
}

TEST(TelemetryStepTest, OfflineReportsEndWithOneDebugLineAndServerErrorsWithNone) {
  test_support::ReferenceBackend backend;
  // A 500 is still an answer: the report reached the backend, so the sender treats it as delivered
  // and logs nothing. Just a failure of the transport, tested further down, gives a line.
  backend->answer_next("/api/telemetry", {500, R"({"error":"down"})"});
  test_support::ProcessLogCapture logs;
  {
    RealSender sender(backend.origin());
    sender.reporter.log_step("s", "pipeline", "failed", "x", {});
    ASSERT_TRUE(backend->wait_for_answered("/api/telemetry", 1, 10s));
  }
  EXPECT_TRUE(logs.lines_containing("[Telemetry]").empty());

  // Nothing listens on this port (the backend that held it has stopped).
  std::string closed;
  {
    test_support::ReferenceBackend gone;
    // The origin is copied out before the backend is destroyed, which leaves a well-formed address
    // whose port refuses connections.
    closed = gone.origin();
  }
  {
    RealSender sender(closed);
    sender.reporter.log_step("s", "pipeline", "failed", "x", {});
    sender.reporter.log_step("s", "pipeline", "failed", "y", {});
  }
  const auto failures = logs.lines_containing("[Telemetry] Failed to send (offline?): ");
  // One line for each failed report, so two reports give two lines; repeated failures are not
  // merged.
  ASSERT_EQ(failures.size(), 2u);
  for (const auto& line : failures) EXPECT_TRUE(line.starts_with("debug: ")) << line;
}

TEST(TelemetryStepTest, DetailsLoseNoncesKeysAndLength) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string long_text(3000, 'a');
  // A nonce's value ends at "&" or a space, so "?nonce=abc&x=1" keeps its "&x=1", and an empty
  // "nonce=" stays as it is. Text after "sk-" becomes "***", as does the token given as the second
  // argument. 3000 letters are cut to 2048 and an ellipsis is added.
  const std::vector<Case> cases = {
      {"Failed to open browser: no browser. Open manually: https://x/auth/desktop?nonce=abcdef0123456789",
       "Failed to open browser: no browser. Open manually: https://x/auth/desktop?nonce=[redacted]"},
      {"poll ?nonce=abc&x=1 and nonce=def ok", "poll ?nonce=[redacted]&x=1 and nonce=[redacted] ok"},
      {"nonce=", "nonce="},
      {"API error (401): Incorrect API key provided: sk-proj-abc123",
       "API error (401): Incorrect API key provided: sk-***"},
      {"token token-secret-1 echoed", "token *** echoed"},
      {long_text, std::string(2048, 'a') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_details(c.in, "token-secret-1"), c.out) << c.in;
}

TEST(TelemetryStepTest, SentDetailsAreRedacted) {
  test_support::FakeHttpClient http;
  http.serve("https://backend.test/api/telemetry", test_support::FakeHttpClient::Reply::text(200, "{}"));
  runtime::WorkerPool pool;
  {
    HttpStepReporter reporter(http, pool, {kVersion, "https://backend.test"});
    // The identity is empty, so there is no user token to look for; the nonce must be removed all
    // the same.
    reporter.log_step("s", "account_link_signin_error", "completed", "open https://x/?nonce=secretnonce123",
                      {});
  }
  ASSERT_EQ(http.requests().size(), 1u);
  // Looks at the body handed to the HTTP client, which shows that redaction is applied on the
  // sending path and not just when redact_details is called directly.
  EXPECT_EQ(http.requests()[0].body.find("secretnonce123"), std::string::npos);
  EXPECT_NE(http.requests()[0].body.find("nonce=[redacted]"), std::string::npos);
}

TEST(TelemetryStepTest, OnboardingStepsAreCompletedStepsWithAFreshSessionId) {
  test_support::ReferenceBackend backend([](auto& options) { options.record_requests = true; });
  test_support::FakeClock clock;
  // 0x1234 ns on the fake clock and process id 0xab give the session id "1234-ab" expected in the
  // bodies below.
  clock.set_wall(std::chrono::system_clock::time_point(std::chrono::nanoseconds(0x1234)));
  test_support::ProcessLogCapture logs;
  {
    RealSender sender(backend.origin());
    // Counts how often the identity source is asked, to show that a rejected command does not
    // reach it.
    std::atomic<int> identity_reads{0};
    const Steps steps{sender.reporter, clock, 0xab, [&] {
                        ++identity_reads;
                        return TelemetryIdentity{"m", std::nullopt, "i", false};
                      }};
    const auto command = log_onboarding_step_command(steps);
    // A JSON null for details is accepted and means no details; the command itself answers with
    // null on success.
    EXPECT_EQ(command.invoke({{"step", "onboarding_started"}, {"details", nullptr}}),
              nlohmann::ordered_json(nullptr));
    EXPECT_EQ(command.invoke({{"step", "onboarding_step_choose_language"}, {"details", "locale=de-de"}}),
              nlohmann::ordered_json(nullptr));
    // The arguments are checked before anything is reported, so this call leaves the count of
    // identity reads at 2 and sends no third request.
    const auto missing = command.invoke({{"details", "x"}});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().to_string(),
              "invalid args `step` for command `log_onboarding_step`: command log_onboarding_step missing "
              "required key step");
    EXPECT_EQ(identity_reads.load(), 2);
    ASSERT_TRUE(backend->wait_for_answered("/api/telemetry", 2, 10s));
  }
  std::vector<std::string> bodies;
  for (const auto& r : backend->requests()) {
    bodies.push_back(r.body);
    EXPECT_EQ(r.header("X-Machine-Id"), "m");
    EXPECT_EQ(r.header("X-Install-Id"), "i");
    EXPECT_FALSE(r.header("X-User-Token").has_value());
  }
  // The requests may arrive in either order, so the bodies are sorted. They first differ at "sta"
  // against "ste", which puts onboarding_started ahead of onboarding_step_choose_language.
  std::sort(bodies.begin(), bodies.end());
  const auto prefix = R"({"session_id":"1234-ab","app_version":"0.6.17","os_info":")" +
                      crash_reporter::collect_os_info() + R"(","step":")";
  EXPECT_EQ(
      bodies,
      (std::vector<std::string>{
          prefix + R"(onboarding_started","status":"completed","details":null})",
          prefix + R"(onboarding_step_choose_language","status":"completed","details":"locale=de-de"})"}));
  const auto lines = logs.lines_containing("[Telemetry] Onboarding: ");
  ASSERT_EQ(lines.size(), 2u);
  // The space after the step stays when there are no details, so the line ends with it.
  EXPECT_TRUE(lines[0].ends_with("[Telemetry] Onboarding: onboarding_started ")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("[Telemetry] Onboarding: onboarding_step_choose_language locale=de-de"));
}

// The pages report their errors as details (sign-in pages with their nonce,
// provider replies with parts of a key): the log line shows what may leave
// the machine, never more.
TEST(TelemetryStepTest, OnboardingLogLinesShowTheDetailsRedacted) {
  struct Case {
    std::string step;
    std::optional<std::string> details;
    std::string logged;
  };
  // Covers the same kinds of redaction as the sender's table, but on the path to the log. The last
  // two rows show that harmless details pass unchanged and absent ones are logged as empty text.
  const std::vector<Case> cases = {
      {"account_link_signin_error",
       "Cloud error: Failed to open browser: no browser. Open manually: "
       "https://x/auth/desktop?nonce=abcdef0123456789",
       "Cloud error: Failed to open browser: no browser. Open manually: "
       "https://x/auth/desktop?nonce=[redacted]"},
      {"account_link_poll_error", "Cloud error: API error (401): Incorrect API key provided: sk-proj-abc123",
       "Cloud error: API error (401): Incorrect API key provided: sk-***"},
      {"account_link_deeplink_error", "token token-secret-1 echoed", "token *** echoed"},
      {"onboarding_audio_device_changed", std::string(3000, 'a'), std::string(2048, 'a') + "…"},
      {"onboarding_step_choose_language", "locale=de-de", "locale=de-de"},
      {"onboarding_started", std::nullopt, ""},
  };
  test_support::RecordingStepReporter reporter;
  test_support::FakeClock clock;
  test_support::ProcessLogCapture logs;
  // The user token in this identity is the secret that the "token token-secret-1 echoed" row
  // expects to see masked, so the two must stay equal.
  const Steps onboarding{reporter, clock, 1, [] {
                           return TelemetryIdentity{"m", "token-secret-1", "i", false};
                         }};
  for (const auto& c : cases) log_onboarding_step(onboarding, c.step, c.details);

  const auto lines = logs.lines_containing("[Telemetry] Onboarding: ");
  // The loop below indexes lines by case number, so the count has to match first.
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Compares the whole line, with its level and target, so any extra text from the page would
    // fail the test too.
    EXPECT_EQ(lines[i], "info: tindlewick_lib::telemetry: [Telemetry] Onboarding: " + cases[i].step + " " +
                            cases[i].logged);
  }
  // The reporter still gets the page's own text; it redacts what it sends.
  const auto steps = reporter.steps();
  ASSERT_EQ(steps.size(), cases.size());
  // Compares with the unredacted input on purpose: a reporter that was handed masked text would
  // fail here.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(steps[i].details, cases[i].details);
}

}  // namespace
}  // namespace tindlewick::telemetry
