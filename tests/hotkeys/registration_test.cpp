// Start-up registration of the main and mode hotkeys with their fallbacks
// and events, and the two re-registration commands.

#include "hotkeys/registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_global_shortcuts.h"
#include "support/page_answer.h"
#include "support/recording_event_sink.h"

namespace tindlewick::hotkeys {
namespace {

using ::testing::IsEmpty;
using Names = std::vector<std::string>;

// Runs the registration code on an AppState with fake shortcuts, a sink that records the events
// and a save function that counts its calls. Tests change the settings first and then call
// setup(), which acts on them.
class RegistrationTest : public ::testing::Test {
 protected:
  // The outer result says whether start-up worked at all; the optional inside it carries a main
  // hotkey that could not be registered, which does not stop the start.
  Result<std::optional<RegistrationFailure>> setup() {
    return setup_hotkeys(services_, [this](ShortcutId, ShortcutState) { handled_.fetch_add(1); });
  }
  void settings(const std::function<void(settings::AppSettings&)>& change) {
    state_->app_settings.with(change);
  }
  std::vector<std::string> failure_payloads() const {
    return events_.payload_texts("hotkey-registration-failed");
  }
  // Maps the id of a registered mode hotkey to the name of its mode.
  std::map<std::uint32_t, std::string> table() const { return state_->mode_shortcuts.get(); }
  static ShortcutId id_of(std::string_view text) { return shortcut_id(*parse_hotkey(text)); }

  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::RecordingEventSink events_;
  test_support::FakeGlobalShortcuts shortcuts_;
  std::atomic<int> saves_{0};
  std::atomic<int> handled_{0};
  // Stands last because its initialiser uses members above, and members are built in the order of
  // their declaration.
  HotkeyServices services_{*state_, events_, shortcuts_, [this]() -> Result<void> {
                             saves_.fetch_add(1);
                             return {};
                           }};
};

TEST_F(RegistrationTest, RegistersTheMainAndEveryValidModeHotkey) {
  settings([](auto& a) {
    a.hotkey = "shift+ctrl+space";
    // "Ctrl+Foo" names no known key. Its mode is left out of the table without an event or a
    // failure, and the other two still register.
    a.mode_hotkeys = {{"ticket", "Ctrl+Alt+T"}, {"bad", "Ctrl+Foo"}, {"email", "Ctrl+Alt+E"}};
  });
  auto done = setup();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(*done, std::nullopt);
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Shift+Space"));
  EXPECT_EQ(table(), (std::map<std::uint32_t, std::string>{{id_of("Ctrl+Alt+T"), "ticket"},
                                                           {id_of("Ctrl+Alt+E"), "email"}}));
  EXPECT_THAT(events_.names(), IsEmpty());
  EXPECT_EQ(state_->hotkey_failure.get(), std::nullopt);
  EXPECT_EQ(state_->app_settings.get().hotkey, "shift+ctrl+space");  // stored as given
  // The installed handler gets the presses.
  ASSERT_TRUE(shortcuts_.press("Ctrl+Alt+E"));
  EXPECT_EQ(handled_.load(), 1);
}

// The default replaces the unreadable text in the settings, is saved once and is registered; the
// event still names the old text.
TEST_F(RegistrationTest, UnreadableStoredHotkeyFallsBackToTheDefault) {
  settings([](auto& a) { a.hotkey = "Ctrl+Shift+Spcae"; });
  ASSERT_TRUE(setup().has_value());
  EXPECT_EQ(
      failure_payloads(),
      (Names{
          R"({"hotkey":"Ctrl+Shift+Spcae","error":"The saved hotkey couldn't be read; using Ctrl+Shift+Space instead."})"}));
  EXPECT_EQ(state_->app_settings.get().hotkey, "Ctrl+Shift+Space");
  EXPECT_EQ(saves_.load(), 1);
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Shift+Space"));
}

TEST_F(RegistrationTest, HotkeyHeldElsewhereStartsWithoutItAndSaysSo) {
  // Chains both fallbacks: "Ctrl+Shift+Spcae" cannot be read, so the default is tried, and that
  // one is held by someone else.
  shortcuts_.hold_elsewhere("Ctrl+Shift+Space");
  settings([](auto& a) {
    a.hotkey = "Ctrl+Shift+Spcae";
    a.mode_hotkeys = {{"ticket", "Ctrl+Alt+T"}};
  });
  auto done = setup();
  ASSERT_TRUE(done.has_value());
  // Both failures in one start, in that order.
  const auto payloads = failure_payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[1], std::string(R"({"hotkey":"Ctrl+Shift+Space","error":")") +
                             test_support::FakeGlobalShortcuts::kHeldElsewhere + "\"}");
  // The failure is kept in the state as well as sent and returned, so it can still be read after
  // the event has passed.
  EXPECT_EQ(state_->hotkey_failure.get(), "Ctrl+Shift+Space");
  ASSERT_TRUE(done->has_value());
  EXPECT_EQ((*done)->hotkey, "Ctrl+Shift+Space");
  EXPECT_EQ((*done)->error, test_support::FakeGlobalShortcuts::kHeldElsewhere);
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Alt+T"));  // mode hotkeys still work
  EXPECT_EQ(table().size(), 1u);
}

TEST_F(RegistrationTest, ServiceThatCannotRunFailsTheStart) {
  // A service that cannot be installed ends the start with an error, unlike a single hotkey that
  // is held elsewhere.
  shortcuts_.refuse_install();
  auto result = setup();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "Hotkey error: no display to grab keys on");
}

TEST_F(RegistrationTest, TwoModesWithOneCombinationKeepTheFirst) {
  // Both texts parse to the same combination and so to the same id; the second must not overwrite
  // the first one's entry in the table.
  settings([](auto& a) { a.mode_hotkeys = {{"a-mode", "Ctrl+Alt+T"}, {"b-mode", "alt+ctrl+t"}}; });
  ASSERT_TRUE(setup().has_value());
  EXPECT_EQ(table(), (std::map<std::uint32_t, std::string>{{id_of("Ctrl+Alt+T"), "a-mode"}}));
}

TEST_F(RegistrationTest, UnregisterThenRegisterRestoresEverything) {
  // The malformed "Ctrl++T" is passed over at start-up and again on re-registration, where it does
  // not turn the call into an error.
  settings([](auto& a) { a.mode_hotkeys = {{"ticket", "Ctrl+Alt+T"}, {"bad", "Ctrl++T"}}; });
  ASSERT_TRUE(setup().has_value());
  ASSERT_TRUE(unregister_hotkeys(services_).has_value());
  EXPECT_THAT(shortcuts_.registered(), IsEmpty());
  EXPECT_THAT(table(), IsEmpty());
  ASSERT_TRUE(register_hotkeys(services_).has_value());
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Shift+Space"));
  EXPECT_EQ(table(), (std::map<std::uint32_t, std::string>{{id_of("Ctrl+Alt+T"), "ticket"}}));

  // Twice in a row: the main hotkey is already held; the mode table stays.
  auto again = register_hotkeys(services_);
  // Unlike setup(), this call returns the main hotkey's refusal as its error.
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), "Hotkey error: the key combination is already registered");
  EXPECT_EQ(table().size(), 1u);
}

TEST_F(RegistrationTest, CommandsRejectWithTheErrorText) {
  ASSERT_TRUE(setup().has_value());
  // Registration reads the settings when it is called, so this change after setup() reaches it.
  // There is no fallback to the default here: the parse error is the answer.
  settings([](auto& a) { a.hotkey = "Space+Ctrl"; });
  const auto commands = hotkey_commands(services_);
  const auto* reg = ipc::find_command(commands, "register_hotkeys");
  const auto* unreg = ipc::find_command(commands, "unregister_hotkeys");
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(unreg, nullptr);
  EXPECT_EQ(reg->runs_on, ipc::RunsOn::Main);
  EXPECT_EQ(unreg->runs_on, ipc::RunsOn::Main);
  EXPECT_EQ(test_support::page_answer(reg->invoke(nlohmann::json::object())),
            (test_support::PageAnswer(
                std::unexpected(std::string(R"(Hotkey error: InvalidFormat("Space+Ctrl"))")))));
  settings([](auto& a) { a.hotkey = "Ctrl+Shift+Space"; });
  // A command without a result answers with JSON null.
  EXPECT_EQ(unreg->invoke(nlohmann::json::object()), ipc::Reply(nlohmann::ordered_json(nullptr)));
}

}  // namespace
}  // namespace tindlewick::hotkeys
