#include "providers/provider_keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "providers/key_commands.h"
#include "secret_store/backend_libsecret.h"
#include "support/fake_secret_store.h"
#include "support/page_answer.h"
#include "support/process_log_capture.h"

namespace tindlewick::providers {
namespace {

using nlohmann::json;
using test_support::FakeKeyring;
using test_support::FakeSecretBackend;

// A keyring in front of another that counts reads and can make a write that
// reports success store nothing, or something else, as a keyring that only
// keeps items for the session might.
class TamperingBackend final : public secret_store::Backend {
 public:
  explicit TamperingBackend(secret_store::Backend& inner) : inner_(inner) {}
  std::optional<std::string> get(std::string_view account) override {
    ++gets;
    return inner_.get(account);
  }
  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override {
    if (drop_sets) return {};
    if (alter_sets) return inner_.set(account, std::string(secret) + "-altered");
    return inner_.set(account, secret);
  }
  void remove(std::string_view account) override { inner_.remove(account); }

  int gets = 0;
  bool drop_sets = false;
  bool alter_sets = false;

 private:
  secret_store::Backend& inner_;
};

class ProviderKeysTest : public ::testing::Test {
 protected:
  ProviderKeysTest() : commands(provider_key_commands(services)) {}

  // Calls a command by name with a JSON argument text, as the router does.
  test_support::PageAnswer call(std::string_view name, std::string_view args) {
    for (const auto& command : commands)
      if (command.name == name) {
        EXPECT_EQ(command.runs_on, ipc::RunsOn::Runtime) << name;
        return test_support::page_answer(command.invoke(json::parse(args)));
      }
    ADD_FAILURE() << "no command " << name;
    return std::unexpected("no command");
  }
  std::map<std::string, std::string> cache() { return state.api_key_cache.get(); }
  std::optional<std::string> stored(std::string_view account) {
    return keyring->find(std::string(secret_store::kService), std::string(account));
  }
  void expect_no_key_in_logs(const std::string& key) {
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(key), std::string::npos) << line;
  }

  test_support::ProcessLogCapture log;
  std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
  FakeSecretBackend fake{keyring};
  TamperingBackend backend{fake};
  state::AppState state;
  KeyServices services{state, backend};
  std::vector<ipc::Command> commands;
};

const std::string kOpenAiKey = "sk-proj-TESTKEY-0123456789abcdefghij";
const std::string kAnthropicKey = "sk-ant-api03-TESTKEY-abcdefghij0123456789";

TEST_F(ProviderKeysTest, StoringAKeyKeepsItInTheKeyringAndTheCacheAndLogsOnlyItsLength) {
  ASSERT_EQ(call("set_provider_api_key", R"({"provider":"openai","apiKey":")" + kOpenAiKey + R"("})"),
            json(nullptr));
  EXPECT_EQ(call("get_provider_has_key", R"({"provider":"openai"})"), json(true));

  EXPECT_EQ(stored("openai_api_key"), kOpenAiKey);
  EXPECT_EQ(cache(), (std::map<std::string, std::string>{{"openai", kOpenAiKey}}));
  const std::string prefix = "info: tindlewick_lib::providers: [Providers] ";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             prefix + "Storing key: user=openai_api_key",
                             prefix + "Stored API key for openai",
                             prefix + "Verified: key exists, length=" + std::to_string(kOpenAiKey.size()),
                             prefix + "Checking key: user=openai_api_key",
                             prefix + "Key exists for openai",
                         }));
  expect_no_key_in_logs(kOpenAiKey);
}

TEST_F(ProviderKeysTest, KeysAreTrimmedOfSurroundingWhiteSpaceAndAnEmptyKeyIsStoredToo) {
  struct Case {
    std::string given;
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"  " + kOpenAiKey + "\n", kOpenAiKey},
      {"\t" + kOpenAiKey + "\r\n\xC2\xA0", kOpenAiKey},
      {"sk-inner blank", "sk-inner blank"},
      {"", ""},
      {" \n ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json(c.given).dump());
    ASSERT_TRUE(set_provider_api_key(services, "openai", c.given).has_value());
    EXPECT_EQ(stored("openai_api_key"), c.kept);
    EXPECT_EQ(cache().at("openai"), c.kept);
    EXPECT_EQ(load_api_key(services, "openai"), c.kept);
    EXPECT_EQ(get_provider_has_key(services, "openai"), true);
  }
}

TEST_F(ProviderKeysTest, ProvidersWithoutKeyStorageAreRejectedByEveryCommand) {
  for (std::string provider : {"tindlewick", "none", "OpenAI", "", "anthropic "}) {
    SCOPED_TRACE(provider);
    const std::string args = json{{"provider", provider}, {"apiKey", kOpenAiKey}}.dump();
    const auto expected = std::unexpected("Provider error: No API key storage for provider: " + provider);
    EXPECT_EQ(call("set_provider_api_key", args), expected);
    EXPECT_EQ(call("get_provider_has_key", args), expected);
    EXPECT_EQ(call("delete_provider_api_key", args), expected);
    EXPECT_EQ(load_api_key(services, provider),
              std::unexpected(TindlewickError::provider("No API key storage for provider: " + provider)));
  }
  EXPECT_EQ(keyring->size(), 0u);
  EXPECT_TRUE(cache().empty());
  EXPECT_EQ(call("set_provider_api_key", R"({"provider":"openai"})"),
            std::unexpected("invalid args `apiKey` for command `set_provider_api_key`: command "
                            "set_provider_api_key missing required key apiKey"));
}

TEST_F(ProviderKeysTest, AFailedWriteIsReportedAndLeavesTheCacheAlone) {
  ASSERT_TRUE(set_provider_api_key(services, "openai", "sk-old-key-000").has_value());
  keyring->fail_sets_with("Cannot create an item in a locked collection");

  EXPECT_EQ(call("set_provider_api_key", R"({"provider":"openai","apiKey":")" + kOpenAiKey + R"("})"),
            std::unexpected(
                "Provider error: Failed to store API key: Cannot create an item in a locked collection"));
  EXPECT_EQ(cache().at("openai"), "sk-old-key-000");
  EXPECT_EQ(stored("openai_api_key"), "sk-old-key-000");
  expect_no_key_in_logs(kOpenAiKey);
}

TEST_F(ProviderKeysTest, AWriteThatCannotBeReadBackFailsAndCachesNothing) {
  ASSERT_TRUE(set_provider_api_key(services, "anthropic", kAnthropicKey).has_value());
  ASSERT_TRUE(set_provider_api_key(services, "openai", "sk-old-key-000").has_value());
  fake.remove("openai_api_key");  // the old item is gone from the keyring, still cached
  backend.drop_sets = true;
  log.clear();

  EXPECT_EQ(call("set_provider_api_key", R"({"provider":"openai","apiKey":")" + kOpenAiKey + R"("})"),
            std::unexpected("Provider error: Failed to store API key: verification failed"));
  EXPECT_EQ(cache(), (std::map<std::string, std::string>{{"anthropic", kAnthropicKey}}));
  EXPECT_EQ(load_api_key(services, "openai"),
            std::unexpected(
                TindlewickError::provider("No API key configured for openai. Add your key in Settings.")));
  EXPECT_EQ(log.lines_containing("error: ").size(), 1u);
  EXPECT_EQ(log.lines_containing("[Providers] VERIFY FAILED after store: key not found").size(), 1u);

  backend.drop_sets = false;
  backend.alter_sets = true;
  EXPECT_EQ(call("set_provider_api_key", R"({"provider":"openai","apiKey":")" + kOpenAiKey + R"("})"),
            std::unexpected("Provider error: Failed to store API key: verification failed"));
  EXPECT_EQ(cache().count("openai"), 0u);
  expect_no_key_in_logs(kOpenAiKey);
}

TEST_F(ProviderKeysTest, LoadingReadsTheKeyringOnceAndThenServesTheCache) {
  EXPECT_EQ(load_api_key(services, "openai"),
            std::unexpected(
                TindlewickError::provider("No API key configured for openai. Add your key in Settings.")));
  EXPECT_TRUE(cache().empty());

  ASSERT_TRUE(fake.set("openai_api_key", kOpenAiKey).has_value());
  backend.gets = 0;
  EXPECT_EQ(load_api_key(services, "openai"), kOpenAiKey);
  EXPECT_EQ(backend.gets, 1);
  // Removed by other means: still usable from the cache until the process ends.
  fake.remove("openai_api_key");
  EXPECT_EQ(load_api_key(services, "openai"), kOpenAiKey);
  EXPECT_EQ(backend.gets, 1);
  // The has-key test asks the keyring, not the cache.
  EXPECT_EQ(call("get_provider_has_key", R"({"provider":"openai"})"), json(false));
  EXPECT_EQ(log.lines_containing("[Providers] No key found for openai").size(), 1u);

  // A stored key is served from the cache without reading the keyring.
  ASSERT_TRUE(set_provider_api_key(services, "anthropic", kAnthropicKey).has_value());
  backend.gets = 0;
  EXPECT_EQ(load_api_key(services, "anthropic"), kAnthropicKey);
  EXPECT_EQ(backend.gets, 0);
}

TEST_F(ProviderKeysTest, DeletingForgetsOneProvidersKeyEverywhereAndNeverFails) {
  EXPECT_EQ(call("delete_provider_api_key", R"({"provider":"openai"})"), json(nullptr));

  ASSERT_TRUE(set_provider_api_key(services, "openai", kOpenAiKey).has_value());
  ASSERT_TRUE(set_provider_api_key(services, "anthropic", kAnthropicKey).has_value());
  EXPECT_EQ(call("delete_provider_api_key", R"({"provider":"openai"})"), json(nullptr));

  EXPECT_EQ(stored("openai_api_key"), std::nullopt);
  EXPECT_EQ(stored("anthropic_api_key"), kAnthropicKey);
  EXPECT_EQ(cache(), (std::map<std::string, std::string>{{"anthropic", kAnthropicKey}}));
  EXPECT_EQ(load_api_key(services, "openai"),
            std::unexpected(
                TindlewickError::provider("No API key configured for openai. Add your key in Settings.")));
  EXPECT_EQ(load_api_key(services, "anthropic"), kAnthropicKey);
  EXPECT_EQ(log.lines_containing("[Providers] Deleted API key for openai").size(), 2u);
}

// The same commands once against the real gnome-keyring of the test session,
// under a service name of this process alone.
TEST(ProviderKeysOnGnomeKeyring, StoreTestLoadAndDeleteThroughTheCommands) {
  if (std::getenv("TINDLEWICK_TEST_KEYRING") == nullptr)
    GTEST_SKIP() << "no Secret Service here: run through scripts/test-session.sh";
  auto keyring =
      secret_store::make_libsecret_backend("com.tindlewick.test.providers." + std::to_string(::getpid()));
  state::AppState state;
  KeyServices services{state, *keyring};
  const auto commands = provider_key_commands(services);
  auto call = [&](std::string_view name, const json& args) {
    return test_support::page_answer(ipc::find_command(commands, name)->invoke(args));
  };
  test_support::ProcessLogCapture log;

  EXPECT_EQ(call("set_provider_api_key", {{"provider", "anthropic"}, {"apiKey", " " + kAnthropicKey + "\n"}}),
            json(nullptr));
  EXPECT_EQ(call("get_provider_has_key", {{"provider", "anthropic"}}), json(true));
  EXPECT_EQ(call("get_provider_has_key", {{"provider", "openai"}}), json(false));
  EXPECT_EQ(keyring->get("anthropic_api_key"), kAnthropicKey);
  state.api_key_cache.set({});
  EXPECT_EQ(load_api_key(services, "anthropic"), kAnthropicKey);

  EXPECT_EQ(call("delete_provider_api_key", {{"provider", "anthropic"}}), json(nullptr));
  EXPECT_EQ(call("get_provider_has_key", {{"provider", "anthropic"}}), json(false));
  EXPECT_EQ(keyring->get("anthropic_api_key"), std::nullopt);
  EXPECT_EQ(load_api_key(services, "anthropic"),
            std::unexpected(
                TindlewickError::provider("No API key configured for anthropic. Add your key in Settings.")));
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(kAnthropicKey), std::string::npos) << line;
}

}  // namespace
}  // namespace tindlewick::providers
