// The backend client's calls and commands against the reference backend on a
// loopback port: success and every error text, what is sent, and what the
// web side receives (the bytes, in declared order).

#include "cloud/backend_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/backend_request.h"
#include "cloud/commands.h"
#include "http/client_curl.h"
#include "support/page_answer.h"
#include "support/reference_backend.h"

namespace tindlewick::cloud {
namespace {

using backend_server::CannedResponse;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// Runs the commands through the real HTTP client against a backend of the test's own, so requests
// and stored feedback start empty in each test. The order of the members matters: `services` takes
// the backend's origin and the objects above it, and `commands_` is built from `services`.
class BackendClient : public ::testing::Test {
 protected:
  BackendClient() { state.machine_id.set("machine-1"); }

  // Puts a user token into the state, issued for the same machine id that the constructor set.
  // Tests that skip this call start without a user token.
  void link() { state.user_token.set(backend->issue_user_token("machine-1")); }

  // The requests the backend received for `path`.
  std::vector<backend_server::RecordedRequest> sent(const std::string& path) {
    std::vector<backend_server::RecordedRequest> out;
    for (auto& r : backend->requests())
      if (r.path == path) out.push_back(std::move(r));
    return out;
  }

  test_support::PageAnswer call(const std::string& name,
                                const nlohmann::json& args = nlohmann::json::object()) {
    const auto* command = ipc::find_command(commands_, name);
    EXPECT_NE(command, nullptr) << name;
    // Checked on each call, so a command moved to another place of execution fails here even if
    // its answer is still right.
    EXPECT_EQ(command->runs_on, ipc::RunsOn::Runtime) << name;
    return test_support::page_answer(command->invoke(args));
  }

  // A successful reply turns into a marker text, so a test that expects an error fails with a
  // readable difference instead of asking a success for its error.
  std::string error_text(const test_support::PageAnswer& reply) {
    return reply ? "<resolved>" : reply.error();
  }

  test_support::ReferenceBackend backend;
  state::AppState state;
  http::CurlClient http{system_clock()};
  CloudServices services{state, http, backend.origin()};
  std::vector<ipc::Command> commands_ = cloud_commands(services);
};

const nlohmann::json kProcessArgs{
    {"rawText", "so um this is it"}, {"mode", "ticket"}, {"llmProvider", ""}, {"llmModel", ""}};

TEST_F(BackendClient, SendForProcessingSendsTheSortedBodyWithCredentialsAndAnswersTheRecord) {
  link();
  state.app_settings.with([](auto& s) { s.language = "de"; });
  auto reply = call("send_for_processing", kProcessArgs);
  ASSERT_TRUE(reply) << reply.error();
  // The two counts are copied from the reply itself, which pins their place and type but not their
  // value; only `output_tokens` is fixed, at 5. Comparing the dumped text also pins the order of
  // the members.
  EXPECT_EQ(reply->dump(),
            R"({"processed_text":"so um this is it","mode":"ticket","provider":"echo","model":"echo",)"
            R"("tokens_used":)" +
                std::to_string((*reply)["tokens_used"].get<int>()) + R"(,"input_tokens":)" +
                std::to_string((*reply)["input_tokens"].get<int>()) + R"(,"output_tokens":5})");
  auto requests = sent("/api/process");
  ASSERT_THAT(requests, SizeIs(1));
  // The keys are in alphabetical order, unlike the reply, and the language comes from the settings
  // changed above. There is no `system_prompt` key at all when no prompt is given.
  EXPECT_EQ(requests[0].body,
            R"({"language":"de","mode":"ticket","model":"","provider":"","text":"so um this is it"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("X-User-Token"), state.user_token.get());
  EXPECT_EQ(requests[0].header("X-Machine-Id"), "machine-1");
}

// Calls the function beneath the command, because the prompt and language are passed directly
// here. The language given in the call is the one sent.
TEST_F(BackendClient, TheRewritePathSendsItsOwnPromptAndLanguage) {
  link();
  auto reply = do_send_for_processing(services, "hello", "custom-1", "", "", std::string("Shout it."),
                                      std::string("fr"));
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->processed_text, "hello");
  EXPECT_EQ(sent("/api/process").at(0).body,
            R"({"language":"fr","mode":"custom-1","model":"","provider":"","system_prompt":"Shout it.",)"
            R"("text":"hello"})");
}

TEST_F(BackendClient, WithoutAUserTokenNothingIsSent) {
  for (const char* name : {"send_for_processing", "get_modes"}) {
    // `get_modes` gets the same arguments although its other tests pass none; the extra keys do
    // not change the error.
    auto reply = call(name, kProcessArgs);
    EXPECT_EQ(error_text(reply),
              "Cloud error: Not authenticated — please sign in to your Tindlewick account");
  }
  EXPECT_TRUE(backend->requests().empty());
}

// A missing machine id leaves its header out instead of sending it empty, and the call still
// succeeds.
TEST_F(BackendClient, WithoutAMachineIdOnlyTheUserTokenIsSent) {
  link();
  state.machine_id.set(std::nullopt);
  ASSERT_TRUE(call("get_modes"));
  auto requests = sent("/api/modes");
  ASSERT_THAT(requests, SizeIs(1));
  EXPECT_TRUE(requests[0].header("X-User-Token"));
  EXPECT_FALSE(requests[0].header("X-Machine-Id"));
}

TEST_F(BackendClient, GetModesAnswersTheListWithEveryMemberInOrder) {
  link();
  auto reply = call("get_modes");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_THAT(*reply, SizeIs(7));
  // The description and prompt may hold any text without quotation marks; the names, their order
  // and the other values are fixed.
  EXPECT_THAT(
      (*reply)[0].dump(),
      MatchesRegex(
          R"(\{"id":"clean-up","name":"Clean up","description":"[^"]*",)"
          R"("system_prompt":"[^"]*","provider":"tindlewick","model":"default","is_builtin":true\})"));
}

// The token was never issued by this backend, so the 401 is its own answer. That answer carries a
// request id, which is why a `req_id` prefix is expected here but not for canned replies without
// headers.
TEST_F(BackendClient, ARefusalQuotesTheRequestIdStatusAndBody) {
  state.user_token.set("twu_revoked");
  auto reply = call("get_modes");
  EXPECT_THAT(error_text(reply),
              MatchesRegex(R"(Cloud error: req_id=[0-9a-f]{16} API error \(401 Unauthorized\): )"
                           R"(\{"error":"Not authenticated"\})"));
}

TEST_F(BackendClient, TheRequestIdComesFromXRequestIdElseCfRayWhenPrintable) {
  link();
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string prefix;
  };
  // In the third case `x-request-id` wins although `cf-ray` is listed first, and its tab is
  // accepted and kept in the prefix.
  const std::vector<Case> cases{
      {{}, ""},
      {{{"cf-ray", "8a1b-AMS"}}, "req_id=8a1b-AMS "},
      {{{"cf-ray", "ray"}, {"x-request-id", "rid\t1"}}, "req_id=rid\t1 "},
      // A request id that is not printable ASCII gives no prefix; cf-ray is not tried.
      {{{"x-request-id", "r\xc3\xa9q"}, {"cf-ray", "ray"}}, ""},
  };
  for (const auto& c : cases) {
    // The canned reply serves the next request to this path only, so each case queues its own.
    backend->answer_next("/api/process", CannedResponse{500, "boom", "text/plain", c.headers});
    EXPECT_EQ(error_text(call("send_for_processing", kProcessArgs)),
              "Cloud error: " + c.prefix + "API error (500 Internal Server Error): boom");
  }
}

TEST_F(BackendClient, QuotedBodiesAreCutTo2KiBAndSecretsMasked) {
  link();
  const std::string token = *state.user_token.get();
  const std::string head = "key sk-abcdef0123456789 and token " + token + "; ";
  backend->answer_next("/api/modes", CannedResponse{502, head + std::string(3000, 'x'), "text/plain"});
  // Masking comes before the cut, and the limit applies to the masked text. The masked head is 26
  // bytes, so 2048 - 26 = 2022 of the 3000 `x` remain. The ellipsis is added on top of the 2048
  // bytes.
  const std::string masked_head = "key sk-*** and token ***; ";
  EXPECT_EQ(error_text(call("get_modes")), "Cloud error: API error (502 Bad Gateway): " + masked_head +
                                               std::string(2048 - masked_head.size(), 'x') + "…");
}

TEST_F(BackendClient, A2xxReplyThatIsNotTheRecordIsAParseErrorWithTheBodyLength) {
  link();
  // Valid JSON that lacks only `processed_text`, so the error can name the field. The message
  // gives the length of the body and not its content.
  const std::string lacking = R"({"mode":"m","provider":"p","model":"x"})";
  backend->answer_next("/api/process", CannedResponse{200, lacking});
  EXPECT_EQ(error_text(call("send_for_processing", kProcessArgs)),
            "Cloud error: Parse error: missing field `processed_text` (body " +
                std::to_string(lacking.size()) + " bytes)");
  backend->answer_next("/api/modes", CannedResponse{200, "<html>", "text/html"});
  EXPECT_THAT(error_text(call("get_modes")),
              MatchesRegex(R"(Cloud error: Parse error: .+ \(body 6 bytes\))"));
}

TEST_F(BackendClient, AProcessReplyWithoutCountsAnswersThemAsNull) {
  link();
  // One count is null and two are absent: both come out as null, so the page finds the same keys
  // in either case. The unknown member `extra` is dropped without an error.
  backend->answer_next("/api/process",
                       CannedResponse{200, R"({"processed_text":"Hi.","mode":"m","provider":"p","model":"x",)"
                                           R"("tokens_used":null,"extra":1})"});
  auto reply = call("send_for_processing", kProcessArgs);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(),
            R"({"processed_text":"Hi.","mode":"m","provider":"p","model":"x","tokens_used":null,)"
            R"("input_tokens":null,"output_tokens":null})");
}

TEST_F(BackendClient, AnAddressThatCannotCarryCredentialsSendsNothing) {
  link();
  for (const std::string base : {"", "http://b.example"}) {
    // The commands were built before this change and still see it, because they work on the same
    // `services` object and do not keep the address they started with.
    services.base_url = base;
    EXPECT_THAT(error_text(call("get_modes")), MatchesRegex("Cloud error: Network error: .+")) << base;
  }
  EXPECT_TRUE(backend->requests().empty());
}

TEST_F(BackendClient, ACredentialThatCannotBeAHeaderValueIsNeverSent) {
  // The line break would end the header and start a second one of the token's choosing. The call
  // must fail before sending, with an error that names the header.
  state.user_token.set("twu_a\r\nX-Injected: 1");
  EXPECT_THAT(error_text(call("get_modes")), MatchesRegex("Cloud error: Network error: .*X-User-Token.*"));
  EXPECT_TRUE(backend->requests().empty());
}

const nlohmann::json kFeedbackArgs{{"email", "a@example.com"},
                                   {"name", "A"},
                                   {"category", "bug"},
                                   {"subject", "Crash"},
                                   {"description", "It crashed."}};

TEST_F(BackendClient, FeedbackIsSentWithoutCredentialsAndStored) {
  // Linking first gives the state both credentials, so their absence from the request shows that
  // feedback leaves them out, not that there were none to send.
  link();
  auto reply = call("submit_beta_feedback", kFeedbackArgs);
  ASSERT_TRUE(reply) << reply.error();
  // The id is 1 because this is the first entry in a new store.
  EXPECT_EQ(reply->dump(), R"({"success":true,"id":1,"error":null})");
  auto requests = sent("/api/beta-feedback");
  ASSERT_THAT(requests, SizeIs(1));
  EXPECT_EQ(
      requests[0].body,
      R"({"category":"bug","description":"It crashed.","email":"a@example.com","name":"A","subject":"Crash"})");
  EXPECT_FALSE(requests[0].header("X-User-Token"));
  EXPECT_FALSE(requests[0].header("X-Machine-Id"));
  ASSERT_THAT(backend->store().feedback(), SizeIs(1));
}

TEST_F(BackendClient, FeedbackRefusalsShowTheBackendsErrorElseTheStatusAndBody) {
  nlohmann::json bad = kFeedbackArgs;
  bad["email"] = "nobody";
  // The backend itself refuses this address, and its `error` text is shown alone, without status
  // or request id.
  EXPECT_EQ(error_text(call("submit_beta_feedback", bad)), "Cloud error: A valid email address is required");
  // None of these has a usable `error` text: the first is not JSON, the second holds a number, the
  // third is an array and not an object. Each falls back to the status and the whole body.
  for (const std::string body : {"<html>down</html>", R"({"error":5})", R"(["error"])"}) {
    backend->answer_next("/api/beta-feedback", CannedResponse{500, body, "text/html"});
    EXPECT_EQ(error_text(call("submit_beta_feedback", kFeedbackArgs)),
              "Cloud error: API error (500 Internal Server Error): " + body);
  }
  backend->answer_next("/api/beta-feedback", CannedResponse{200, "not json"});
  // The pattern allows no opening parenthesis, so unlike the other calls this parse error has no
  // body length at its end.
  EXPECT_THAT(error_text(call("submit_beta_feedback", kFeedbackArgs)),
              MatchesRegex("Cloud error: Parse error: [^(]+"));
  EXPECT_TRUE(backend->store().feedback().empty());
}

// A 200 reply with `success` false is an answer and not an error, so the command resolves and the
// page has to look at the member. The absent `id` and `error` are filled in as null.
TEST_F(BackendClient, AFeedbackReplyIsReturnedAsItIsEvenWhenNotSuccessful) {
  backend->answer_next("/api/beta-feedback", CannedResponse{200, R"({"success":false})"});
  auto reply = call("submit_beta_feedback", kFeedbackArgs);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"success":false,"id":null,"error":null})");
}

TEST_F(BackendClient, CommandsRefuseMissingArgumentsBeforeSending) {
  link();
  nlohmann::json args = kProcessArgs;
  // An empty `llmModel` is accepted elsewhere in these tests; only a missing key is refused. The
  // state is linked first so that the sign-in error cannot come up instead.
  args.erase("llmModel");
  EXPECT_EQ(error_text(call("send_for_processing", args)),
            "invalid args `llmModel` for command `send_for_processing`: command send_for_processing missing "
            "required key llmModel");
  EXPECT_TRUE(backend->requests().empty());
}

// The timeout is 30 seconds plus one for each full 300 characters, at most 120. So 26,999
// characters give 30 + 89 = 119 seconds, 27,000 give exactly 120, and 100,000 would give 363 but
// stay at the limit.
TEST(ProcessingTimeout, GrowsOneSecondPer300CharactersUpTo120) {
  const std::string e_acute = "\xc3\xa9";
  // Repeats a whole string, because the `std::string` constructor repeats only a single `char` and
  // `é` takes two.
  auto repeat = [](const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  EXPECT_EQ(processing_timeout(""), std::chrono::seconds(30));
  EXPECT_EQ(processing_timeout(repeat("a", 299)), std::chrono::seconds(30));
  EXPECT_EQ(processing_timeout(repeat("a", 300)), std::chrono::seconds(31));
  // Characters are counted, not bytes: 598 bytes would already give 31 seconds. Likewise the 600
  // characters below are 1200 bytes, which would give 34 instead of 32.
  EXPECT_EQ(processing_timeout(repeat(e_acute, 299)), std::chrono::seconds(30));  // 598 bytes
  EXPECT_EQ(processing_timeout(repeat(e_acute, 600)), std::chrono::seconds(32));
  EXPECT_EQ(processing_timeout(repeat("a", 26'999)), std::chrono::seconds(119));
  EXPECT_EQ(processing_timeout(repeat("a", 27'000)), std::chrono::seconds(120));
  EXPECT_EQ(processing_timeout(repeat("a", 100'000)), std::chrono::seconds(120));
}

}  // namespace
}  // namespace tindlewick::cloud
