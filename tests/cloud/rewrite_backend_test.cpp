// The rewrite dispatch's "tindlewick" provider goes through the backend
// client to the reference backend.

#include "cloud/rewrite_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/client_curl.h"
#include "providers/process_text.h"
#include "support/fake_secret_store.h"
#include "support/reference_backend.h"

namespace tindlewick::cloud {
namespace {

// Runs the path from process_text_raw through the rewrite backend and the cloud services to a real
// HTTP client and the reference backend. Members are constructed in the order of their
// declaration, so each one must stay below those its initializer uses: cloud needs state, http and
// backend, and services comes last.
class RewriteThroughBackend : public ::testing::Test {
 protected:
  RewriteThroughBackend() {
    // The token is issued for the same machine id that the state holds, so each test starts as a
    // linked device.
    state.machine_id.set("machine-1");
    state.user_token.set(backend->issue_user_token("machine-1"));
  }

  test_support::ReferenceBackend backend;
  state::AppState state;
  http::CurlClient http{system_clock()};
  CloudServices cloud{state, http, backend.origin()};
  CloudRewriteBackend rewrite_backend{cloud};
  test_support::FakeSecretBackend keyring{std::make_shared<test_support::FakeKeyring>()};
  providers::RewriteServices services{state, keyring, http, rewrite_backend};
};

TEST_F(RewriteThroughBackend, ABuiltInModeIsRewrittenWithTheBackendsOwnPrompt) {
  auto reply = providers::process_text_raw(services, "tindlewick", "clean-up", "so um hello", std::nullopt);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->processed_text, "so um hello");
  EXPECT_EQ(reply->provider, "tindlewick");
  EXPECT_EQ(reply->model, "echo");
  EXPECT_EQ(reply->total_tokens, reply->tokens_used);
  const auto sent = backend->requests().at(0);
  // No language was given, and "en" is sent. There is no system_prompt key for a built-in mode.
  // The body is compared as text, so the order of the keys counts too.
  EXPECT_EQ(sent.body,
            R"({"language":"en","mode":"clean-up","model":"","provider":"","text":"so um hello"})");
}

TEST_F(RewriteThroughBackend, ACustomModeSendsItsPromptAndALanguageOfItsOwn) {
  // The prompt is found in the settings by the mode's id, so the entry has to be there before the
  // call. Its name, "Shout", is not sent.
  state.app_settings.with([](auto& s) { s.custom_modes.push_back({"custom-7", "Shout", "Make it loud."}); });
  auto reply = providers::process_text_raw(services, "tindlewick", "custom-7", "hi", std::string("nl"));
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(backend->requests().at(0).body,
            R"({"language":"nl","mode":"custom-7","model":"","provider":"","system_prompt":"Make it loud.",)"
            R"("text":"hi"})");
}

TEST_F(RewriteThroughBackend, AnUnlinkedDeviceFailsWithTheClientsOwnError) {
  state.user_token.set(std::nullopt);
  auto reply = providers::process_text_raw(services, "tindlewick", "clean-up", "hi", std::nullopt);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().to_string(),
            "Cloud error: Not authenticated — please sign in to your Tindlewick account");
  // The missing token is noticed before anything is sent, so the error above is the client's and
  // not a refusal by the backend.
  EXPECT_TRUE(backend->requests().empty());
}

}  // namespace
}  // namespace tindlewick::cloud
