// Rewrites against loopback providers: the exact request each provider gets,
// and the exact error text of every way a request can fail, without the key
// ever showing in an error or a log line.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "http/client_curl.h"
#include "providers/builtin_modes.h"
#include "providers/process_text.h"
#include "providers/sanitize.h"
#include "providers/system_prompt.h"
#include "support/fake_backend_processing.h"
#include "support/fake_secret_store.h"
#include "support/loopback_http_client.h"
#include "support/mock_llm_provider.h"
#include "support/process_log_capture.h"
#include "support/recording_rewriter.h"

namespace tindlewick::providers {
namespace {

using test_support::ScriptedReply;

const std::string kOpenAiKey = "sk-proj-TESTKEY-0123456789abcdefghij";
const std::string kAnthropicKey = "sk-ant-api03-TESTKEY-abcdefghij0123456789";

const char* kOpenAiSuccess =
    R"({"id":"chatcmpl-1","object":"chat.completion","model":"gpt-4o-mini-2024-07-18",)"
    R"("choices":[{"index":0,"message":{"role":"assistant","content":"Hello, world."},"finish_reason":"stop"}],)"
    R"("usage":{"prompt_tokens":120,"completion_tokens":4,"total_tokens":124}})";
const char* kAnthropicSuccess =
    R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-5-20260101",)"
    R"("content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"Hello, world."}],)"
    R"("stop_reason":"end_turn","usage":{"input_tokens":120,"output_tokens":30}})";

// Headers any transport adds on its own; everything else must be exactly ours.
const std::set<std::string> kTransportHeaders = {"Host", "Content-Length", "Accept", "User-Agent",
                                                 "Connection"};

std::vector<std::pair<std::string, std::string>> own_headers(const test_support::RecordedRequest& request) {
  std::vector<std::pair<std::string, std::string>> own;
  for (const auto& header : request.headers)
    if (!kTransportHeaders.contains(header.first)) own.push_back(header);
  std::sort(own.begin(), own.end());
  return own;
}

class ProviderRequestsTest : public ::testing::Test {
 protected:
  ProviderRequestsTest() {
    EXPECT_TRUE(fake_keyring.set("openai_api_key", kOpenAiKey).has_value());
    EXPECT_TRUE(fake_keyring.set("anthropic_api_key", kAnthropicKey).has_value());
  }

  Result<ProcessResponse> rewrite(std::string_view provider, std::string_view mode = "clean-up",
                                  std::string_view text = "um hello world",
                                  std::optional<std::string> language = "en") {
    return process_text_raw(services, provider, mode, text, language);
  }

  // The error's display text, after checking that it holds no key.
  std::string failure_text(const Result<ProcessResponse>& result) {
    if (result.has_value()) {
      ADD_FAILURE() << "expected a failure, got " << nlohmann::ordered_json(*result).dump();
      return {};
    }
    EXPECT_EQ(result.error().kind(), TindlewickError::Kind::Provider);
    const std::string text = result.error().to_string();
    expect_no_key_in(text);
    return text;
  }
  void expect_no_key_in(const std::string& text) {
    for (const auto& key : {kOpenAiKey, kAnthropicKey}) EXPECT_EQ(text.find(key), std::string::npos) << text;
    // Not even the part after the shape's prefix.
    EXPECT_EQ(text.find("TESTKEY"), std::string::npos) << text;
  }
  void expect_no_key_in_logs() {
    for (const auto& line : log.lines()) expect_no_key_in(line);
  }

  test_support::ProcessLogCapture log;
  test_support::MockLlmProvider server;
  std::shared_ptr<test_support::FakeKeyring> keyring = std::make_shared<test_support::FakeKeyring>();
  test_support::FakeSecretBackend fake_keyring{keyring};
  test_support::LoopbackHttpClient http;
  test_support::FakeBackendProcessing backend;
  state::AppState state;
  RewriteServices services{state,
                           fake_keyring,
                           http,
                           backend,
                           ProviderOrigins{server.origin(), server.origin()},
                           ByokHttpOptions{std::chrono::seconds(5), std::chrono::seconds(5), kMaxReplyBytes}};
};

TEST_F(ProviderRequestsTest, OpenAiGetsTheExactRequestAndItsReplyIsRead) {
  server.reply_with(ScriptedReply::json(200, kOpenAiSuccess));

  auto result = rewrite("openai", "clean-up", "um hello world", "en");

  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(nlohmann::ordered_json(*result).dump(),
            R"({"processed_text":"Hello, world.","mode":"clean-up","provider":"openai",)"
            R"("model":"gpt-4o-mini-2024-07-18","tokens_used":124,"input_tokens":120,"output_tokens":4,)"
            R"("total_tokens":124})");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(own_headers(requests[0]), (std::vector<std::pair<std::string, std::string>>{
                                          {"Authorization", "Bearer " + kOpenAiKey},
                                          {"Content-Type", "application/json"},
                                      }));
  const std::string prompt = std::string(*builtin_mode_text("clean-up")) + std::string(kGuardSentence);
  EXPECT_EQ(requests[0].body, R"({"messages":[{"content":")" + prompt +
                                  R"(","role":"system"},{"content":"um hello world","role":"user"}],)"
                                  R"("model":"gpt-4o-mini","temperature":0.3})");
  EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(requests[0].body.size()));
  expect_no_key_in_logs();
}

TEST_F(ProviderRequestsTest, AnthropicGetsTheExactRequestAndTheFirstTextBlockIsUsed) {
  server.reply_with(ScriptedReply::json(200, kAnthropicSuccess));
  state.app_settings.with([](settings::AppSettings& s) { s.language = "de"; });

  auto result = rewrite("anthropic", "ticket", "ein Fehler \"im\" Login", std::nullopt);

  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(nlohmann::ordered_json(*result).dump(),
            R"({"processed_text":"Hello, world.","mode":"ticket","provider":"anthropic",)"
            R"("model":"claude-sonnet-5-20260101","tokens_used":150,"input_tokens":120,"output_tokens":30,)"
            R"("total_tokens":150})");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(own_headers(requests[0]), (std::vector<std::pair<std::string, std::string>>{
                                          {"Content-Type", "application/json"},
                                          {"anthropic-version", "2023-06-01"},
                                          {"x-api-key", kAnthropicKey},
                                      }));
  const std::string prompt = language_sentence_for("German") + std::string(*builtin_mode_text("ticket")) +
                             std::string(kGuardSentence);
  EXPECT_EQ(requests[0].body,
            R"({"max_tokens":8192,"messages":[{"content":"ein Fehler \"im\" Login","role":"user"}],)"
            R"("model":"claude-sonnet-5","system":")" +
                prompt + R"(","thinking":{"type":"disabled"}})");
  expect_no_key_in_logs();
}

struct ReplyCase {
  const char* what;
  std::string provider;
  ScriptedReply reply;
  // The display text of the failure, or empty for a success.
  std::string error;
  // For successes: the result as JSON.
  std::string result_json = {};
};

ScriptedReply filler(std::uint64_t size) {
  ScriptedReply r;
  r.filler_size = size;
  return r;
}

ScriptedReply dropped(std::string body, std::uint64_t after) {
  ScriptedReply r = ScriptedReply::json(200, std::move(body));
  r.drop_after = after;
  return r;
}

// The program sends through the libcurl client: the providers get the same
// bytes from it, with nothing of its own beyond the transport's headers, and
// its failures land in the same texts.
TEST_F(ProviderRequestsTest, TheLibcurlClientSendsTheSameRequests) {
  http::CurlClient curl{system_clock()};
  RewriteServices through_curl{state,
                               fake_keyring,
                               curl,
                               backend,
                               ProviderOrigins{server.origin(), server.origin()},
                               ByokHttpOptions{std::chrono::seconds(5), std::chrono::seconds(5), 1000}};
  server.reply_with(ScriptedReply::json(200, kOpenAiSuccess));
  auto openai = process_text_raw(through_curl, "openai", "clean-up", "um hello world", "en");
  ASSERT_TRUE(openai.has_value()) << openai.error().to_string();
  EXPECT_EQ(openai->processed_text, "Hello, world.");
  server.reply_with(ScriptedReply::json(200, kAnthropicSuccess));
  auto anthropic = process_text_raw(through_curl, "anthropic", "clean-up", "um hello world", "en");
  ASSERT_TRUE(anthropic.has_value()) << anthropic.error().to_string();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(own_headers(requests[0]), (std::vector<std::pair<std::string, std::string>>{
                                          {"Authorization", "Bearer " + kOpenAiKey},
                                          {"Content-Type", "application/json"},
                                      }));
  EXPECT_EQ(own_headers(requests[1]), (std::vector<std::pair<std::string, std::string>>{
                                          {"Content-Type", "application/json"},
                                          {"anthropic-version", "2023-06-01"},
                                          {"x-api-key", kAnthropicKey},
                                      }));
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
  }
  EXPECT_EQ(requests[0].body, R"({"messages":[{"content":")" + std::string(*builtin_mode_text("clean-up")) +
                                  std::string(kGuardSentence) +
                                  R"(","role":"system"},{"content":"um hello world","role":"user"}],)"
                                  R"("model":"gpt-4o-mini","temperature":0.3})");

  server.reply_with(filler(1001));
  EXPECT_EQ(failure_text(process_text_raw(through_curl, "openai", "clean-up", "x", std::nullopt)),
            "Provider error: OpenAI response error: Response body larger than 1000 bytes");
  through_curl.origins.anthropic = "http://api.anthropic.example";
  EXPECT_EQ(
      failure_text(process_text_raw(through_curl, "anthropic", "clean-up", "x", std::nullopt)),
      "Provider error: Anthropic request failed: Refused to connect to http://api.anthropic.example (only "
      "https addresses are allowed)");
  EXPECT_EQ(server.requests().size(), 3u);
  expect_no_key_in_logs();
}

TEST_F(ProviderRequestsTest, EveryReplyEndsInItsResultOrItsExactError) {
  const std::string echoed_401 =
      R"({"error":{"message":"Incorrect API key provided: sk-proj-TESTKEY-0123456789abcdefghij.","type":"invalid_request_error"}})";
  const std::string masked_401 =
      R"({"error":{"message":"Incorrect API key provided: sk-***.","type":"invalid_request_error"}})";
  const std::string long_error(5000, 'e');
  const std::vector<ReplyCase> cases = {
      {"openai 401 echoing the key", "openai", ScriptedReply::json(401, echoed_401),
       "Provider error: OpenAI API error (401 Unauthorized): " + masked_401},
      {"openai 429", "openai", ScriptedReply::json(429, R"({"error":"slow down"})"),
       R"(Provider error: OpenAI API error (429 Too Many Requests): {"error":"slow down"})"},
      {"openai 500 with a long body", "openai", ScriptedReply::json(500, long_error),
       "Provider error: OpenAI API error (500 Internal Server Error): " + long_error.substr(0, 2048) +
           "\xE2\x80\xA6"},
      {"openai 503 with an empty body", "openai", ScriptedReply::json(503, ""),
       "Provider error: OpenAI API error (503 Service Unavailable): "},
      {"openai status outside the table", "openai", ScriptedReply::json(599, "odd"),
       "Provider error: OpenAI API error (599): odd"},
      {"openai malformed body", "openai", ScriptedReply::json(200, "<html>gateway</html>"),
       "Provider error: OpenAI parse error: syntax error while parsing value - invalid literal; last read: "
       "'<' at "
       "line 1 column 1"},
      {"openai record without model", "openai", ScriptedReply::json(200, R"({"choices":[]})"),
       "Provider error: OpenAI parse error: missing field `model`"},
      {"openai no choices despite usage", "openai",
       ScriptedReply::json(200,
                           R"({"model":"m","choices":[],"usage":{"prompt_tokens":1,"completion_tokens":1,)"
                           R"("total_tokens":2}})"),
       "Provider error: OpenAI returned no choices"},
      {"openai cut off", "openai",
       ScriptedReply::json(
           200, R"({"model":"m","choices":[{"message":{"content":"Hal"},"finish_reason":"length"}]})"),
       "Provider error: OpenAI reply was cut off (length)"},
      {"openai null content, no usage", "openai",
       ScriptedReply::json(
           200, R"({"model":"m","choices":[{"message":{"content":null},"finish_reason":"stop"}]})"),
       "",
       R"({"processed_text":"","mode":"clean-up","provider":"openai","model":"m","tokens_used":null,)"
       R"("input_tokens":null,"output_tokens":null,"total_tokens":null})"},
      {"openai body over the cap", "openai", filler(kMaxReplyBytes + 1),
       "Provider error: OpenAI response error: Response body larger than 8388608 bytes"},
      {"openai body exactly at the cap is read", "openai", filler(kMaxReplyBytes),
       "Provider error: OpenAI parse error: syntax error while parsing value - invalid literal; last read: "
       "'x' at "
       "line 1 column 1"},
      {"openai connection dropped mid-body", "openai", dropped(kOpenAiSuccess, 20),
       "Provider error: OpenAI response error: loopback client: Read"},
      {"anthropic 401", "anthropic",
       ScriptedReply::json(
           401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
       R"(Provider error: Anthropic API error (401 Unauthorized): {"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"},
      {"anthropic 529", "anthropic", ScriptedReply::json(529, "overloaded"),
       "Provider error: Anthropic API error (529): overloaded"},
      {"anthropic malformed body", "anthropic", ScriptedReply::json(200, R"({"model":"m","content":"text"})"),
       R"(Provider error: Anthropic parse error: invalid type: string "text", expected a sequence)"},
      {"anthropic refusal", "anthropic",
       ScriptedReply::json(
           200, R"({"model":"m","content":[{"type":"text","text":"No."}],"stop_reason":"refusal"})"),
       "Provider error: Anthropic declined the request"},
      {"anthropic max tokens", "anthropic",
       ScriptedReply::json(
           200, R"({"model":"m","content":[{"type":"text","text":"Hal"}],"stop_reason":"max_tokens"})"),
       "Provider error: Anthropic reply was cut off (max_tokens)"},
      {"anthropic without a text block or usage", "anthropic",
       ScriptedReply::json(200, R"({"model":"m","content":[{"type":"tool_use"}],"usage":null})"), "",
       R"({"processed_text":"","mode":"clean-up","provider":"anthropic","model":"m","tokens_used":null,)"
       R"("input_tokens":null,"output_tokens":null,"total_tokens":null})"},
      {"anthropic body over the cap", "anthropic", filler(kMaxReplyBytes + 100),
       "Provider error: Anthropic response error: Response body larger than 8388608 bytes"},
      {"anthropic connection dropped mid-body", "anthropic", dropped(kAnthropicSuccess, 1),
       "Provider error: Anthropic response error: loopback client: Read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.reply_with(c.reply);
    auto result = rewrite(c.provider);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().to_string();
      EXPECT_EQ(nlohmann::ordered_json(*result).dump(), c.result_json);
    } else {
      EXPECT_EQ(failure_text(result), c.error);
    }
  }
  EXPECT_EQ(server.requests().size(), cases.size());
  expect_no_key_in_logs();
}

TEST_F(ProviderRequestsTest, AStalledProviderFailsTheRequestAtTheTimeOut) {
  services.http_options.total_timeout = std::chrono::milliseconds(300);
  ScriptedReply stall;
  stall.stall = true;
  server.reply_with(stall);

  EXPECT_EQ(failure_text(rewrite("openai")), "Provider error: OpenAI request failed: loopback client: Read");
  EXPECT_EQ(failure_text(rewrite("anthropic")),
            "Provider error: Anthropic request failed: loopback client: Read");
  EXPECT_TRUE(server.wait_for_stall(std::chrono::seconds(1)));
  expect_no_key_in_logs();
}

TEST_F(ProviderRequestsTest, AProviderThatCannotBeReachedFailsTheRequest) {
  // A port that was just free: nothing listens there.
  std::string closed_origin;
  {
    test_support::MockLlmProvider gone;
    closed_origin = gone.origin();
  }
  services.origins = ProviderOrigins{closed_origin, closed_origin};
  EXPECT_EQ(failure_text(rewrite("openai")),
            "Provider error: OpenAI request failed: loopback client: Connection");
  EXPECT_EQ(failure_text(rewrite("anthropic")),
            "Provider error: Anthropic request failed: loopback client: Connection");
}

TEST_F(ProviderRequestsTest, AKeyThatIsNoValidHeaderValueIsNeverSent) {
  for (const std::string& key : std::vector<std::string>{
           kOpenAiKey + "\r\nX-Injected: 1", "sk-\xC3\xA9t\xC3\xA9", std::string("sk-nul\0x", 8)}) {
    state.api_key_cache.set({{"openai", key}, {"anthropic", key}});
    const auto openai = failure_text(rewrite("openai"));
    EXPECT_EQ(openai,
              "Provider error: OpenAI request failed: builder error: invalid value for header Authorization");
    EXPECT_EQ(failure_text(rewrite("anthropic")),
              "Provider error: Anthropic request failed: builder error: invalid value for header x-api-key");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ProviderRequestsTest, UnknownProvidersAndMissingKeysFailBeforeAnyRequest) {
  for (std::string provider : {"none", "OpenAI", "", "anthropic "})
    EXPECT_EQ(failure_text(rewrite(provider)), "Provider error: Unknown provider: " + provider);
  EXPECT_TRUE(state.api_key_cache.get().empty());  // no key was read for them

  fake_keyring.remove("openai_api_key");
  fake_keyring.remove("anthropic_api_key");
  EXPECT_EQ(failure_text(rewrite("openai")),
            "Provider error: No API key configured for openai. Add your key in Settings.");
  EXPECT_EQ(failure_text(rewrite("anthropic")),
            "Provider error: No API key configured for anthropic. Add your key in Settings.");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(ProviderRequestsTest, AClientThatCannotBeBuiltFailsWithItsText) {
  struct BrokenClient final : http::Client {
    std::expected<void, http::Failure> send(const http::Request&, const http::ResponseHandlers&) override {
      return std::unexpected(http::Error{.kind = http::Error::Kind::Setup, .text = "out of handles"});
    }
  } broken;
  RewriteServices with_broken{state, fake_keyring, broken, backend};
  EXPECT_EQ(failure_text(process_text_raw(with_broken, "openai", "clean-up", "x", std::nullopt)),
            "Provider error: HTTP client init failed: out of handles");
}

TEST_F(ProviderRequestsTest, TheMakersBackendGetsThePromptOnlyForCustomModesAndIsNamedInTheResult) {
  state.app_settings.with([](settings::AppSettings& s) {
    s.custom_modes = {{"custom-42", "Pirate", "Talk like a pirate."}};
  });
  backend.answer(BackendProcessReply{"Arr, hello.", "custom-42", "openai", "gpt-x", 50, 40, 10});

  auto custom = rewrite("tindlewick", "custom-42", "hello", std::nullopt);
  auto built_in = rewrite("tindlewick", "clean-up", "hello", "de");

  ASSERT_TRUE(custom.has_value()) << custom.error().to_string();
  EXPECT_EQ(nlohmann::ordered_json(*custom).dump(),
            R"({"processed_text":"Arr, hello.","mode":"custom-42","provider":"tindlewick","model":"gpt-x",)"
            R"("tokens_used":50,"input_tokens":40,"output_tokens":10,"total_tokens":50})");
  ASSERT_TRUE(built_in.has_value());
  EXPECT_EQ(backend.requests(), (std::vector<BackendProcessRequest>{
                                    {"hello", "custom-42", "", "", "Talk like a pirate.", std::nullopt},
                                    {"hello", "clean-up", "", "", std::nullopt, "de"}}));
  EXPECT_TRUE(server.requests().empty());

  backend.answer(std::unexpected(TindlewickError::cloud("Not authenticated")));
  EXPECT_EQ(rewrite("tindlewick"), std::unexpected(TindlewickError::cloud("Not authenticated")));
}

// What the dictation pipeline does with the rewrite: the active provider and
// mode from the settings, a key from the keyring, the reply cleaned.
TEST_F(ProviderRequestsTest, TheRewriteEntryRewritesAndCleansWithTheActiveModeEndToEnd) {
  state.app_settings.with([](settings::AppSettings& s) {
    s.active_provider = "openai";
    s.active_processing_mode = "bullet-points";
    s.language = "fr";
  });
  server.reply_with(ScriptedReply::json(
      200,
      R"({"model":"gpt-4o-mini","choices":[{"message":{"content":"Here is the list:\n```\n- un\n- deux\n```"},)"
      R"("finish_reason":"stop"}]})"));
  ProviderRewriter rewriter(services);
  Rewriter& stage = rewriter;
  const auto [provider, mode] = state.app_settings.with(
      [](const settings::AppSettings& s) { return std::pair(s.active_provider, s.active_processing_mode); });

  auto reply = stage.process_text_raw(provider, mode, "euh un et deux", std::nullopt);

  ASSERT_TRUE(reply.has_value()) << reply.error().to_string();
  EXPECT_EQ(reply->mode, "bullet-points");
  EXPECT_EQ(sanitize_llm_output("euh un et deux", reply->processed_text), "- un\n- deux");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find("The user is dictating in French."), std::string::npos);
  EXPECT_EQ(state.api_key_cache.get().at("openai"), kOpenAiKey);
  expect_no_key_in_logs();
}

// The pipeline's tests stand in for the rewrite with this fake; it must record
// what the real entry is given and answer as scripted.
TEST(RecordingRewriter, RecordsEachCallAndAnswersAsScripted) {
  test_support::RecordingRewriter fake;
  Rewriter& stage = fake;
  EXPECT_EQ(stage.process_text_raw("openai", "ticket", "a", std::nullopt),
            std::unexpected(TindlewickError::provider("no reply scripted")));

  const ProcessResponse reply{"A.", "ticket", "openai", "m", 3, 2, 1, 3};
  fake.answer(reply);
  EXPECT_EQ(stage.process_text_raw("openai", "ticket", "b", "de"), reply);
  fake.answer_with([](const test_support::RewriteCall& call) -> Result<ProcessResponse> {
    return ProcessResponse{call.text + "!", call.mode, call.provider, "echo", {}, {}, {}, {}};
  });
  EXPECT_EQ(stage.process_text_raw("anthropic", "clean-up", "c", std::nullopt)->processed_text, "c!");

  EXPECT_EQ(fake.calls(),
            (std::vector<test_support::RewriteCall>{{"openai", "ticket", "a", std::nullopt},
                                                    {"openai", "ticket", "b", "de"},
                                                    {"anthropic", "clean-up", "c", std::nullopt}}));
}

}  // namespace
}  // namespace tindlewick::providers
