// The first run of the real program as a new user meets it: an account
// linked from the link screen, then the first-run flow with the English
// model on disk, a microphone test on the paced file microphone, a hotkey
// chosen from the keyboard, and a real dictation into another application
// with that hotkey, before the main layout. A screenshot of every step goes
// to build/test-artifacts (first-run-*.png).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/desktop/app_ui.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

void press_ctrl_alt_k() { desktop::press_combination({"Control_L", "Alt_L", "k"}); }

TEST(FirstRun, FromTheLinkScreenThroughEveryStepToARealDictation) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.linked = false, .email = "lin@example.com", .display_name = "Lin", .scripted_model = true});
  ASSERT_TRUE(app.start());
  auto& ui = app.ui();
  const desktop::UiMatch window = app.window();
  const auto button = [&](const char* name) { return app.in_window("push button", name); };
  const auto heading = [&](const char* name) { return app.in_window("heading", name); };
  const auto shot = [&](const char* name) {
    EXPECT_NE(app.screenshot(name), std::filesystem::path{}) << name;
  };

  ASSERT_TRUE(ui.wait_for(heading("Link your account"), 30s)) << ui.dump(kMainWindowTitle);
  shot("first-run-1-link");
  ASSERT_TRUE(app.link_account());

  // Welcome. An English session: the language step is skipped.
  ASSERT_TRUE(ui.wait_for(heading("Welcome to Tindlewick"), 30s)) << ui.dump(kMainWindowTitle);
  shot("first-run-2-welcome");
  ASSERT_TRUE(ui.press(button("Next")));

  // The speech model: on disk already, made active and loaded.
  ASSERT_TRUE(desktop::eventually([&] { return ui.enabled(button("Next")) == true; }, 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  ASSERT_TRUE(ui.wait_for(heading("All set"), 60s)) << ui.dump(kMainWindowTitle);
  shot("first-run-3-model");
  ASSERT_TRUE(ui.press(button("Next")));

  // The microphone test on the file microphone: Back waits while it records.
  ASSERT_TRUE(ui.wait_for(heading("Test your microphone")));
  EXPECT_TRUE(ui.wait_for_text("Hello — this is a quick test of voice typing.", window));
  ASSERT_TRUE(ui.press(button("Start recording")));
  ASSERT_TRUE(app.process().wait_for_log("app.log", "Audio stream playing", 30s)) << app.log();
  EXPECT_EQ(ui.enabled(button("Back")), false);
  app.microphone().speak();
  ASSERT_TRUE(desktop::eventually([&] { return app.microphone().heard(); }, 30s)) << app.log();
  shot("first-run-4-microphone-recording");
  ASSERT_TRUE(ui.press(button("Stop recording")));
  ASSERT_TRUE(ui.wait_for_text("Looks great — your microphone is working.", window, 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_TRUE(ui.wait_for_text(desktop::kScriptedSentence, window));
  shot("first-run-4-microphone-result");
  ASSERT_TRUE(ui.press(button("Next")));

  // A hotkey of the user's own, captured from the keyboard; Next saves it.
  ASSERT_TRUE(ui.wait_for(heading("Set your hotkey")));
  ASSERT_TRUE(ui.press(button("Change")));
  ASSERT_TRUE(ui.wait_for_text("Press a key combination", window));
  // The keys go to the window with the keyboard focus: a click on the
  // step's title gives it to the main window (the link question had it last).
  const auto title = ui.extents(heading("Set your hotkey"));
  ASSERT_TRUE(title.has_value());
  desktop::click_at(title->x + title->width / 2, title->y + title->height / 2);
  ASSERT_TRUE(desktop::eventually([&] { return desktop::active_window() != 0; }, 5s));
  std::this_thread::sleep_for(300ms);
  press_ctrl_alt_k();
  ASSERT_TRUE(ui.wait_for_text("Ctrl+Alt+K", window)) << ui.dump(kMainWindowTitle);
  shot("first-run-5-hotkey");
  ASSERT_TRUE(ui.press(button("Next")));

  ASSERT_TRUE(ui.wait_for(heading("How it works"))) << ui.dump(kMainWindowTitle);
  EXPECT_EQ(ui.checked(app.in_window("", "Auto-paste")), true);
  shot("first-run-6-how-it-works");
  ASSERT_TRUE(ui.press(button("Next")));

  // Try it for real: the new hotkey, in another application.
  ASSERT_TRUE(ui.wait_for(heading("Try it for real")));
  EXPECT_TRUE(ui.wait_for_text("Waiting for your first dictation", window));
  shot("first-run-7-try-it");
  auto target = desktop::TargetApp::launch();
  target->present();
  ASSERT_TRUE(desktop::eventually(
      [&] { return desktop::active_window() == target->window() && target->has_focus(); }, 10s));
  press_ctrl_alt_k();
  // The second capture of this run (the microphone test was the first).
  ASSERT_TRUE(desktop::eventually([&] { return occurrences(app.log(), "Audio stream playing") >= 2; }, 30s))
      << app.log();
  app.microphone().speak();
  ASSERT_TRUE(desktop::eventually([&] { return app.microphone().heard(); }, 30s)) << app.log();
  std::this_thread::sleep_for(1s);
  press_ctrl_alt_k();
  EXPECT_EQ(target->wait_for_text(desktop::kScriptedSentence, 90s), desktop::kScriptedSentence) << app.log();
  ASSERT_TRUE(desktop::eventually([&] { return ui.enabled(button("It worked — continue")) == true; }, 30s))
      << ui.dump(kMainWindowTitle);
  shot("first-run-7-try-it-landed");
  ASSERT_TRUE(ui.press(button("It worked — continue")));

  // The summary, and the main layout.
  ASSERT_TRUE(ui.wait_for(heading("You're All Set")));
  EXPECT_TRUE(ui.wait_for_text("Ctrl+Alt+K", window));
  EXPECT_TRUE(ui.wait_for_text("Base English", window));
  ASSERT_TRUE(desktop::eventually([&] { return ui.enabled(button("Start Using Tindlewick")) == true; }, 30s));
  shot("first-run-8-summary");
  ASSERT_TRUE(ui.press(button("Start Using Tindlewick")));
  ASSERT_TRUE(ui.wait_for(button("Record"), 60s)) << ui.dump(kMainWindowTitle) << app.log();
  shot("first-run-9-main-layout");
}

}  // namespace
}  // namespace tindlewick::app_ui
