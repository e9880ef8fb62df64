// POST /api/process, GET /api/modes and POST /api/beta-feedback.

#include <thread>

#include "backend_fixture.h"

namespace tindlewick::backend_server::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// Model and provider are left empty so that the server chooses them. The default text is three
// words long, which the echo test relies on for its token counts.
json process_body(std::string text = "hello there world") {
  return json{{"language", "en"}, {"mode", "clean-up"}, {"model", ""}, {"provider", ""}, {"text", text}};
}

class CloudRoutes : public BackendTest {};

TEST_F(CloudRoutes, ProcessWithALinkedTokenEchoesTheTextInTheRecordsOrder) {
  // Issues a token straight from the backend, which spares these tests the sign-in and claim
  // steps.
  const auto token = backend->issue_user_token();
  auto reply = post_json("/api/process", process_body(), with_token(token));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_FALSE(reply->get_header_value("x-request-id").empty());
  // Words: the clean-up prompt (the service's own) plus three of text, three out.
  auto body = nlohmann::ordered_json::parse(reply->body);
  EXPECT_EQ(body["processed_text"], "hello there world");
  std::vector<std::string> keys;
  // ordered_json keeps the members as they were sent; plain json would sort them by name and hide
  // a change of order.
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("processed_text", "mode", "provider", "model", "tokens_used", "input_tokens",
                                "output_tokens"));
  EXPECT_EQ(body["mode"], "clean-up");
  EXPECT_EQ(body["provider"], "echo");
  EXPECT_EQ(body["output_tokens"], 3);
  // The input count includes the service's own prompt, whose length may change, so only the
  // relation is checked: the total is the input plus the three words echoed back.
  EXPECT_EQ(body["tokens_used"].get<int>(), body["input_tokens"].get<int>() + 3);
}

TEST_F(CloudRoutes, ProcessAndModesRefuseAMissingOrUnknownToken) {
  // Having one valid token in the store shows that an unknown one is refused by comparison, not
  // because no tokens exist.
  backend->issue_user_token();
  // The same two header sets, none and an unissued token, go to both routes, so the two cannot
  // drift apart in what they refuse.
  for (const auto& headers : {httplib::Headers{}, with_token("twu_not-issued")}) {
    auto process = post_json("/api/process", process_body(), headers);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->status, 401);
    EXPECT_EQ(error_of(process), "Not authenticated");
    auto modes = client.Get("/api/modes", headers);
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->status, 401);
  }
}

TEST_F(CloudRoutes, ModesListsTheBuiltInModesWithEveryMemberInOrder) {
  auto reply = client.Get("/api/modes", with_token(backend->issue_user_token()));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  auto modes = nlohmann::ordered_json::parse(reply->body);
  ASSERT_THAT(modes, SizeIs(7));
  std::vector<std::string> ids, keys;
  // The ids are collected from every mode, but the member names below come from the first mode
  // only.
  for (const auto& mode : modes) ids.push_back(mode["id"]);
  for (const auto& [key, value] : modes[0].items()) keys.push_back(key);
  EXPECT_THAT(ids, ElementsAre("clean-up", "ticket", "chat-message", "meeting-notes", "bullet-points",
                               "status-update", "professional-email"));
  EXPECT_THAT(keys,
              ElementsAre("id", "name", "description", "system_prompt", "provider", "model", "is_builtin"));
  EXPECT_EQ(modes[0]["is_builtin"], true);
}

TEST_F(CloudRoutes, FeedbackIsStoredTrimmedAndAnsweredWithItsId) {
  // Sent without a user token, since feedback does not need a linked account. The empty name is
  // accepted too, which is why the refusal test below has no case for it.
  auto reply = post_json("/api/beta-feedback", json{{"category", "bug"},
                                                    {"description", "  It crashed.  "},
                                                    {"email", "a@example.com"},
                                                    {"name", ""},
                                                    {"subject", "Crash"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  // The store is new for each test, so the first row gets id 1.
  EXPECT_EQ(reply->body, R"({"success":true,"id":1})");
  auto stored = backend->store().feedback();
  ASSERT_THAT(stored, SizeIs(1));
  EXPECT_EQ(stored[0].description, "It crashed.");
  EXPECT_EQ(stored[0].email, "a@example.com");
  // The test never advances the fixture's clock, so this is the fake clock's starting time and
  // does not depend on when the test runs.
  EXPECT_EQ(stored[0].received_at, 1'700'000'000);
}

TEST_F(CloudRoutes, FeedbackWithoutWhatTheFormRequiresIsRefusedWithItsReason) {
  // A complete form. Each case copies it and spoils one field, so the message returned can only be
  // about that field.
  const json good{{"category", "feature"},
                  {"description", "More modes"},
                  {"email", "a@example.com"},
                  {"name", "A"},
                  {"subject", "Idea"}};
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"email", "   ", "A valid email address is required"},
      {"email", "not-an-address", "A valid email address is required"},
      {"category", "praise", "Unknown category: praise"},
      {"subject", " ", "A subject is required"},
      {"description", "", "A description is required"},
  };
  for (const auto& [key, value, message] : cases) {
    json body = good;
    body[key] = value;
    auto reply = post_json("/api/beta-feedback", body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400) << key;
    EXPECT_EQ(error_of(reply), message) << key;
  }
  // Checked after all the cases, so one refused form that was stored anyway would fail it.
  EXPECT_TRUE(backend->store().feedback().empty());
}

// An OpenAI-compatible endpoint on loopback that answers one fixed reply and
// keeps what it was sent.
class FakeProvider {
 public:
  // The port is bound before the thread starts, so it is known by the time url() is called.
  // Listening blocks, hence the thread, and the constructor returns only once the server is
  // running.
  FakeProvider(int status, std::string reply) {
    server_.Post("/v1/chat/completions",
                 [this, status, reply](const httplib::Request& rq, httplib::Response& rs) {
                   // The handler runs on one of the server's threads while the test reads the same
                   // strings from its own, so both sides take the lock.
                   std::lock_guard lock(mutex_);
                   received_body_ = rq.body;
                   received_auth_ = rq.get_header_value("Authorization");
                   rs.status = status;
                   rs.set_content(reply, "application/json");
                 });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stopping makes the listening call return, which lets join finish. Without the join, destroying
  // a running std::thread would end the whole process.
  ~FakeProvider() {
    server_.stop();
    thread_.join();
  }
  // Plain http is accepted for this URL because its host is loopback; the last test below covers
  // the refusal of another host.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/chat/completions"; }
  // Parses on each call and throws if no request has arrived yet, because an empty string is not
  // JSON.
  json received_body() {
    std::lock_guard lock(mutex_);
    return json::parse(received_body_);
  }
  std::string received_auth() {
    std::lock_guard lock(mutex_);
    return received_auth_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::string received_body_, received_auth_;
};

TEST(ProcessForwarding, AConfiguredProviderRewritesWithTheCallersPromptAndItsOwnKey) {
  // The reply names gpt-test while the configuration names gpt-default, so the test can tell the
  // model reported by the provider from the one asked for. The usage figures, 12 and 3 making 15,
  // must reach the caller unchanged.
  FakeProvider provider(200, R"({"model":"gpt-test","choices":[{"message":{"content":"Hello, world."}}],
                               "usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15}})");
  test_support::ReferenceBackend backend([&](ServerOptions& options) {
    // The provider must be set before the server starts, so these tests build their own backend
    // instead of using the fixture. The fake provider is declared first and so outlives the
    // backend that calls it.
    options.provider = ProviderConfig{provider.url(), "gpt-default", "sk-test-key"};
  });
  httplib::Client client(backend.origin());
  json body = process_body("hello world");
  // The caller's prompt should arrive as the first message and the text as the second, in place of
  // the service's own prompt.
  body["system_prompt"] = "Make it shout.";
  auto reply = client.Post("/api/process", {{"X-User-Token", backend->issue_user_token()}}, body.dump(),
                           "application/json");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(reply->body,
            R"({"processed_text":"Hello, world.","mode":"clean-up","provider":"openai-compatible",)"
            R"("model":"gpt-test","tokens_used":15,"input_tokens":12,"output_tokens":3})");
  // The provider sees the configured key as a bearer token, not the caller's X-User-Token.
  EXPECT_EQ(provider.received_auth(), "Bearer sk-test-key");
  const json sent = provider.received_body();
  // The request's model was empty, so the configured default is sent.
  EXPECT_EQ(sent["model"], "gpt-default");
  EXPECT_EQ(sent["messages"][0]["content"], "Make it shout.");
  EXPECT_EQ(sent["messages"][1]["content"], "hello world");
}

TEST(ProcessForwarding, AProviderFailureIsA502WithItsStatusAndBody) {
  // The caller gets 502 rather than the provider's 429, so a provider's limit is not mistaken for
  // the backend's own; the original status and body survive inside the error text.
  FakeProvider provider(429, R"({"error":"slow down"})");
  test_support::ReferenceBackend backend([&](ServerOptions& options) {
    options.provider = ProviderConfig{provider.url(), "m", ""};
  });
  httplib::Client client(backend.origin());
  auto reply = client.Post("/api/process", {{"X-User-Token", backend->issue_user_token()}},
                           process_body().dump(), "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 502);
  EXPECT_EQ(json::parse(reply->body)["error"], R"(Provider API error (429): {"error":"slow down"})");
}

TEST(ProcessForwarding, APlainHttpProviderOffLoopbackIsRefusedAtStart) {
  ServerOptions options;
  // The path is the same as the fake provider's, so it is the host that makes plain http
  // unacceptable here.
  options.provider = ProviderConfig{"http://api.example.com/v1/chat/completions", "m", ""};
  auto server = BackendServer::start(options);
  // The refusal comes back as an error value from start, before any text or key could be sent to
  // that host.
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), "the provider URL must use https (plain http only to a loopback host)");
}

}  // namespace
}  // namespace tindlewick::backend_server::testing_support
