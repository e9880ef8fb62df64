// Start-up registration of the main and mode hotkeys with their fallbacks,
// events and telemetry, and the two re-registration commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hotkeys/dictation_commands.h"
#include "hotkeys/dictation_fixture.h"

namespace tindlewick::hotkeys::test {
namespace {

using ::testing::IsEmpty;
using Names = std::vector<std::string>;

class RegistrationTest : public DictationFixture {
 protected:
  std::vector<std::string> failure_payloads() const {
    return events_.payload_texts("hotkey-registration-failed");
  }
  std::map<std::uint32_t, std::string> table() const { return state_->mode_shortcuts.get(); }
  static ShortcutId id_of(std::string_view text) { return shortcut_id(*parse_hotkey(text)); }
};

TEST_F(RegistrationTest, RegistersTheMainAndEveryValidModeHotkey) {
  settings([](auto& a) {
    a.hotkey = "shift+ctrl+space";
    a.mode_hotkeys = {{"ticket", "Ctrl+Alt+T"}, {"bad", "Ctrl+Foo"}, {"email", "Ctrl+Alt+E"}};
  });
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Shift+Space"));
  EXPECT_EQ(table(), (std::map<std::uint32_t, std::string>{{id_of("Ctrl+Alt+T"), "ticket"},
                                                           {id_of("Ctrl+Alt+E"), "email"}}));
  EXPECT_THAT(events_.names(), IsEmpty());
  EXPECT_EQ(state_->hotkey_failure.get(), std::nullopt);
  EXPECT_EQ(state_->app_settings.get().hotkey, "shift+ctrl+space");  // stored as given
}

TEST_F(RegistrationTest, UnreadableStoredHotkeyFallsBackToTheDefault) {
  settings([](auto& a) { a.hotkey = "Ctrl+Shift+Spcae"; });
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  EXPECT_EQ(
      failure_payloads(),
      (Names{
          R"({"hotkey":"Ctrl+Shift+Spcae","error":"The saved hotkey couldn't be read; using Ctrl+Shift+Space instead."})"}));
  EXPECT_EQ(state_->app_settings.get().hotkey, "Ctrl+Shift+Space");
  EXPECT_EQ(saves_.load(), 1);
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Shift+Space"));
}

TEST_F(RegistrationTest, HotkeyHeldElsewhereStartsWithoutItAndSaysSo) {
  shortcuts_.hold_elsewhere("Ctrl+Shift+Space");
  settings([](auto& a) {
    a.hotkey = "Ctrl+Shift+Spcae";
    a.mode_hotkeys = {{"ticket", "Ctrl+Alt+T"}};
  });
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  // Both failures in one start, in that order.
  const auto payloads = failure_payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[1], std::string(R"({"hotkey":"Ctrl+Shift+Space","error":")") +
                             test_support::FakeGlobalShortcuts::kHeldElsewhere + "\"}");
  EXPECT_EQ(state_->hotkey_failure.get(), "Ctrl+Shift+Space");
  const auto reported = telemetry_.steps();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].step, "hotkey_registration_failed");
  EXPECT_EQ(reported[0].status, "failed");
  EXPECT_EQ(reported[0].details, std::string("hotkey=Ctrl+Shift+Space, error=") +
                                     test_support::FakeGlobalShortcuts::kHeldElsewhere);
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Alt+T"));  // mode hotkeys still work
  EXPECT_EQ(table().size(), 1u);
}

TEST_F(RegistrationTest, ServiceThatCannotRunFailsTheStart) {
  shortcuts_.refuse_install();
  auto result = setup_hotkeys(dictation());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "Hotkey error: no display to grab keys on");
}

TEST_F(RegistrationTest, TwoModesWithOneCombinationKeepTheFirst) {
  settings([](auto& a) { a.mode_hotkeys = {{"a-mode", "Ctrl+Alt+T"}, {"b-mode", "alt+ctrl+t"}}; });
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  EXPECT_EQ(table(), (std::map<std::uint32_t, std::string>{{id_of("Ctrl+Alt+T"), "a-mode"}}));
}

TEST_F(RegistrationTest, UnregisterThenRegisterRestoresEverything) {
  settings([](auto& a) { a.mode_hotkeys = {{"ticket", "Ctrl+Alt+T"}, {"bad", "Ctrl++T"}}; });
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  ASSERT_TRUE(unregister_hotkeys(dictation()).has_value());
  EXPECT_THAT(shortcuts_.registered(), IsEmpty());
  EXPECT_THAT(table(), IsEmpty());
  ASSERT_TRUE(register_hotkeys(dictation()).has_value());
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Shift+Space"));
  EXPECT_EQ(table(), (std::map<std::uint32_t, std::string>{{id_of("Ctrl+Alt+T"), "ticket"}}));

  // Twice in a row: the main hotkey is already held; the mode table stays.
  auto again = register_hotkeys(dictation());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), "Hotkey error: the key combination is already registered");
  EXPECT_EQ(table().size(), 1u);
}

TEST_F(RegistrationTest, CommandsRejectWithTheErrorText) {
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  settings([](auto& a) { a.hotkey = "Space+Ctrl"; });
  const auto commands = dictation_commands(dictation());
  const auto* reg = ipc::find_command(commands, "register_hotkeys");
  const auto* unreg = ipc::find_command(commands, "unregister_hotkeys");
  ASSERT_NE(reg, nullptr);
  ASSERT_NE(unreg, nullptr);
  EXPECT_EQ(reg->runs_on, ipc::RunsOn::Main);
  EXPECT_EQ(reg->invoke(nlohmann::json::object()),
            (ipc::Reply(std::unexpected(std::string(R"(Hotkey error: InvalidFormat("Space+Ctrl"))")))));
  settings([](auto& a) { a.hotkey = "Ctrl+Shift+Space"; });
  EXPECT_EQ(unreg->invoke(nlohmann::json::object()), ipc::Reply(nlohmann::ordered_json(nullptr)));
  for (const char* name : {"run_pipeline", "start_dictation", "run_test_transcription"})
    EXPECT_EQ(ipc::find_command(commands, name)->runs_on, ipc::RunsOn::Runtime) << name;
}

TEST_F(RegistrationTest, HandlerOnlyFlagsAndHandsOver) {
  capture_.close_gate();
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  // The press blocks in its task; the handler has returned already.
  ASSERT_TRUE(shortcuts_.press(kDefaultHotkey));
  EXPECT_TRUE(dictation().press_in_flight.load());
  capture_.open_gate();
  pool_.wait_idle();
  EXPECT_FALSE(dictation().press_in_flight.load());
  EXPECT_EQ(capture_.starts(), 1);
}

}  // namespace
}  // namespace tindlewick::hotkeys::test
