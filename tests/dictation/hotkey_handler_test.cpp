// The dictation's side of the hotkeys: start-up registration with its
// handler and telemetry, the handler handing presses to tasks, and where the
// dictation commands run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dictation/dictation_commands.h"
#include "dictation/dictation_fixture.h"

namespace tindlewick::dictation::test {
namespace {

using hotkeys::kDefaultHotkey;

class HotkeyHandlerTest : public DictationFixture {};

TEST_F(HotkeyHandlerTest, HotkeyHeldElsewhereIsReportedToTelemetry) {
  // The default hotkey is taken while the mode hotkey stays free. Setup must still succeed: the
  // loss is kept in the state and reported as one step.
  shortcuts_.hold_elsewhere("Ctrl+Shift+Space");
  settings([](auto& a) { a.mode_hotkeys = {{"ticket", "Ctrl+Alt+T"}}; });
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  EXPECT_EQ(state_->hotkey_failure.get(), "Ctrl+Shift+Space");
  const auto reported = telemetry_.steps();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].step, "hotkey_registration_failed");
  EXPECT_EQ(reported[0].status, "failed");
  EXPECT_EQ(reported[0].details, std::string("hotkey=Ctrl+Shift+Space, error=") +
                                     test_support::FakeGlobalShortcuts::kHeldElsewhere);
  // The ending is the 0x1f2e that the fixture hands to its step services, which keeps the id the
  // same from run to run.
  EXPECT_EQ(reported[0].session_id, "17979cfe362a0000-1f2e");
  EXPECT_TRUE(shortcuts_.is_registered("Ctrl+Alt+T"));  // mode hotkeys still work
}

TEST_F(HotkeyHandlerTest, ARegisteredHotkeyReportsNothing) {
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  EXPECT_TRUE(shortcuts_.is_registered(kDefaultHotkey));
  EXPECT_TRUE(telemetry_.steps().empty());
}

TEST_F(HotkeyHandlerTest, ServiceThatCannotRunFailsTheStart) {
  // A shortcut service that cannot start is an error of setup itself, unlike a single hotkey held
  // elsewhere.
  shortcuts_.refuse_install();
  auto result = setup_hotkeys(dictation());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "Hotkey error: no display to grab keys on");
}

TEST_F(HotkeyHandlerTest, DictationCommandsRunOnTheRuntime) {
  const auto commands = dictation_commands(dictation());
  for (const char* name : {"run_pipeline", "start_dictation", "run_test_transcription"}) {
    const auto* command = ipc::find_command(commands, name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->runs_on, ipc::RunsOn::Runtime) << name;
  }
}

TEST_F(HotkeyHandlerTest, HandlerOnlyFlagsAndHandsOver) {
  // With the gate closed, starting the capture blocks. If the handler did that work itself, the
  // press below would never return.
  capture_.close_gate();
  ASSERT_TRUE(setup_hotkeys(dictation()).has_value());
  // The press blocks in its task; the handler has returned already.
  ASSERT_TRUE(shortcuts_.press(kDefaultHotkey));
  // The flag is raised by the time the handler returns and stays up while the task is blocked.
  EXPECT_TRUE(dictation().press_in_flight.load());
  // The gate has to open before the wait, or the pool would never become idle.
  capture_.open_gate();
  pool_.wait_idle();
  EXPECT_FALSE(dictation().press_in_flight.load());
  EXPECT_EQ(capture_.starts(), 1);
}

}  // namespace
}  // namespace tindlewick::dictation::test
