// The first run of the real program as a new user meets it: an account
// linked from the link screen, then the first-run flow with the English
// model downloaded from the model hub (a loopback hub serving the scripted
// model), a microphone test on the paced file microphone, a hotkey
// chosen from the keyboard, and a real dictation into another application
// with that hotkey, before the main layout. A screenshot of every step goes
// to build/test-artifacts (first-run-*.png). Then a German session: its
// language step, the choice kept over a restart of the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app_ui/hub_model.h"
#include "app_ui/microphone_list.h"
#include "download/hub_config.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"
#include "support/mock_model_hub.h"
#include "support/temp_dir.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;
using test_support::MockModelHub;

// About 15 s for the 16 MB model: long enough to see the progress move.
constexpr std::uint64_t kHubBytesPerSecond = 1'000'000;

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

void press_ctrl_alt_k() { desktop::press_combination({"Control_L", "Alt_L", "k"}); }

TEST(FirstRun, FromTheLinkScreenThroughEveryStepToARealDictation) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  // The hub has the model an English first run picks; the disk does not.
  const std::string model = test_support::read_all(desktop::script_model());
  ASSERT_GT(model.size(), 10u << 20) << desktop::script_model();
  MockModelHub hub;
  const std::string file_path = serve_whisper_model(hub, "ggml-base.en.bin", model, kHubBytesPerSecond);
  AppUi app({.linked = false,
             .email = "lin@example.com",
             .display_name = "Lin",
             .base_model_on_disk = false,
             .scripted_model = true,
             .environment = {{download::kModelHubVariable, hub.origin()}}});
  const auto model_file = app.process().data_dir() / "models" / "ggml-base.en.bin";
  ASSERT_FALSE(std::filesystem::exists(model_file));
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

  // The speech model: downloaded from the hub with its progress shown, then
  // made active and loaded.
  ASSERT_TRUE(ui.wait_for(heading("Setting up your speech model"), 30s)) << ui.dump(kMainWindowTitle);
  // (The byte counts beside the status are no node of their own in the
  // accessibility tree; the screenshot shows them.)
  EXPECT_TRUE(ui.wait_for_text("Downloading…", window, 20s)) << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_TRUE(ui.wait_for(app.in_window("progress bar", "Speech model")));
  EXPECT_EQ(ui.enabled(button("Next")), false);
  shot("first-run-3-model-downloading");
  ASSERT_TRUE(ui.wait_for(heading("All set"), 90s)) << ui.dump(kMainWindowTitle) << app.log();
  ASSERT_TRUE(desktop::eventually([&] { return ui.enabled(button("Next")) == true; }, 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  ASSERT_TRUE(std::filesystem::exists(model_file));
  EXPECT_EQ(std::filesystem::file_size(model_file), model.size());
  shot("first-run-3-model");
  ASSERT_TRUE(ui.press(button("Next")));

  // The microphone test on the file microphone: Back waits while it records.
  ASSERT_TRUE(ui.wait_for(heading("Test your microphone")));
  EXPECT_TRUE(ui.wait_for_text("Hello — this is a quick test of voice typing.", window));
  // The microphone drop-down is drawn in the dark theme's colours (WebKitGTK's
  // own drop-down is the desktop's light box, under white text).
  const desktop::UiMatch microphone = app.in_window("combo box", "Microphone");
  ASSERT_TRUE(ui.wait_for(microphone)) << ui.dump(kMainWindowTitle);
  desktop::move_pointer(0, 0);
  shot("first-run-4-microphone");
  const auto box = ui.extents(microphone);
  ASSERT_TRUE(box.has_value());
  const auto luminance =
      test_support::gtk::mean_luminance(box->x + 2, box->y + 2, box->width - 4, box->height - 4);
  ASSERT_TRUE(luminance.has_value());
  EXPECT_LT(*luminance, 0.35) << "the microphone box is light in the dark theme";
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
  const std::string main_window = test_support::main_window_of(app.pid());
  ASSERT_FALSE(main_window.empty());
  ASSERT_TRUE(desktop::eventually([&] { return desktop::active_window() == std::stoull(main_window); }, 5s))
      << "the main window did not get the focus";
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
  // One download over the whole first run.
  EXPECT_EQ(hub.request_count(file_path), 1);
}

// A German locale for the program's runs, compiled from the system's locale
// sources into `folder` (its LOCPATH): the machine need not have it
// installed, and WebKit reads the page's language from the C library's
// locale. Empty when it cannot be made.
std::vector<std::pair<std::string, std::string>> german_locale(const std::filesystem::path& folder) {
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  // Only the character type and the messages: numbers stay as the program writes them.
  return {{"LOCPATH", folder.string()},
          {"LC_CTYPE", "de_DE.UTF-8"},
          {"LC_MESSAGES", "de_DE.UTF-8"},
          {"LANGUAGE", "de"}};
}

TEST(FirstRun, AGermanSessionChoosesItsLanguageAndKeepsItOverARestart) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  test_support::TempDir locales;
  auto environment = german_locale(locales.path());
  if (environment.empty()) GTEST_SKIP() << "localedef could not make a German locale";
  // The multilingual model the language picks, served slowly: this test
  // looks at the steps, not at the end of the download.
  const std::string model = test_support::read_all(desktop::script_model());
  ASSERT_GT(model.size(), 10u << 20) << desktop::script_model();
  MockModelHub hub;
  serve_whisper_model(hub, "ggml-base.bin", model, 100'000);
  environment.emplace_back(download::kModelHubVariable, hub.origin());
  AppUi app({.linked = true, .environment = environment});
  ASSERT_TRUE(app.start());
  auto& ui = app.ui();
  const desktop::UiMatch window = app.window();
  const auto heading = [&](const char* name) { return app.in_window("heading", name); };
  const auto shot = [&](const char* name) {
    EXPECT_NE(app.screenshot(name), std::filesystem::path{}) << name;
  };
  const desktop::UiMatch deutsch = app.in_window("radio button", "Deutsch", false);
  const desktop::UiMatch next = app.in_window("push button", "Next");

  ASSERT_TRUE(ui.wait_for(heading("Welcome to Tindlewick"), 30s)) << ui.dump(kMainWindowTitle);
  ASSERT_TRUE(ui.press(next));
  ASSERT_TRUE(ui.wait_for(heading("What language do you speak?"))) << ui.dump(kMainWindowTitle);
  EXPECT_EQ(ui.enabled(next), false);
  shot("first-run-2-language");
  ASSERT_TRUE(ui.press(deutsch));
  ASSERT_TRUE(desktop::eventually([&] { return ui.checked(deutsch) == true; })) << ui.dump(kMainWindowTitle);
  shot("first-run-2-language-chosen");
  ASSERT_TRUE(ui.press(next));

  // The model for Deutsch is multilingual already: no hint to switch to one.
  ASSERT_TRUE(ui.wait_for_text("Downloading the speech model for Deutsch", window, 30s))
      << ui.dump(kMainWindowTitle);
  EXPECT_FALSE(ui.wait_for_text("Dictating in a different language", window, 100ms))
      << ui.dump(kMainWindowTitle);
  shot("first-run-3-model-deutsch");

  // The program ends mid-flow and starts again: the language step shows the choice.
  app.stop();
  ASSERT_TRUE(app.start());
  // A new driver for the new process.
  ASSERT_TRUE(app.ui().wait_for(heading("Welcome to Tindlewick"), 30s)) << app.ui().dump(kMainWindowTitle);
  ASSERT_TRUE(app.ui().press(next));
  ASSERT_TRUE(app.ui().wait_for(heading("What language do you speak?"))) << app.ui().dump(kMainWindowTitle);
  EXPECT_TRUE(desktop::eventually([&] { return app.ui().checked(deutsch) == true; }))
      << app.ui().dump(kMainWindowTitle);
  EXPECT_TRUE(desktop::eventually([&] { return app.ui().enabled(next) == true; }));
  shot("first-run-2-language-after-restart");
}

// A machine that cannot reach the model hub: the model card says the
// download failed (once) and where a model file can be put instead, and
// "Try again" finds the file placed there.
TEST(FirstRun, WithoutTheHubTheModelCardSaysWhereTheFileGoesAndTryAgainFindsIt) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.base_model_on_disk = false,
             // Nothing listens there: as a machine without network access.
             .environment = {{download::kModelHubVariable, "http://127.0.0.1:9"}}});
  const auto models_dir = app.process().data_dir() / "models";
  ASSERT_TRUE(app.start());
  auto& ui = app.ui();
  const desktop::UiMatch window = app.window();
  const auto button = [&](const char* name) { return app.in_window("push button", name); };

  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "Welcome to Tindlewick"), 30s))
      << ui.dump(kMainWindowTitle);
  ASSERT_TRUE(ui.press(button("Next")));
  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "Setting up your speech model"), 30s));
  ASSERT_TRUE(ui.wait_for_text("Download failed", window, 30s)) << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_TRUE(ui.wait_for_text("The speech model for English could not be downloaded.", window));
  EXPECT_TRUE(ui.wait_for_text(
      "Couldn't connect to the download server. Check your connection and try again.", window));
  EXPECT_TRUE(ui.wait_for_text("ggml-base.en.bin", window)) << ui.dump(kMainWindowTitle);
  EXPECT_TRUE(ui.wait_for_text(models_dir.string(), window)) << ui.dump(kMainWindowTitle);
  EXPECT_FALSE(ui.wait_for_text("Please be patient", window, 0s));
  EXPECT_FALSE(ui.wait_for_text("Model download failed", window, 0s));
  EXPECT_EQ(ui.enabled(button("Next")), false);
  EXPECT_NE(app.screenshot("first-run-3-model-failed-dark"), std::filesystem::path{});

  // The file, brought over by hand, is found by Try again.
  std::filesystem::copy_file(desktop::script_model(), models_dir / "ggml-base.en.bin");
  ASSERT_TRUE(ui.press(button("Try again")));
  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "All set"), 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_TRUE(desktop::eventually([&] { return ui.enabled(button("Next")) == true; }, 60s))
      << ui.dump(kMainWindowTitle) << app.log();
}

// The microphone test's drop-down lists the system default once, named as
// Settings › Dictation names it: the session's only input is ALSA's default
// route, which the program lists as "System default".
TEST(FirstRun, TheMicrophoneStepListsTheSystemDefaultOnceNamedAsInSettings) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.linked = true});
  write_default_route_only(app);
  ASSERT_TRUE(app.start());
  auto& ui = app.ui();
  const auto button = [&](const char* name) { return app.in_window("push button", name); };
  // Welcome, then the speech model (on disk), then the microphone.
  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "Welcome to Tindlewick"), 30s))
      << ui.dump(kMainWindowTitle);
  ASSERT_TRUE(ui.press(button("Next")));
  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "All set"), 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  ASSERT_TRUE(desktop::eventually([&] { return ui.enabled(button("Next")) == true; }, 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  ASSERT_TRUE(ui.press(button("Next")));
  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "Test your microphone"), 30s))
      << ui.dump(kMainWindowTitle);
  std::vector<std::string> entries;
  ASSERT_TRUE(desktop::eventually(
      [&] {
        entries = drop_down_entries(ui.dump(kMainWindowTitle), "Microphone");
        return !entries.empty();
      },
      20s))
      << ui.dump(kMainWindowTitle);
  EXPECT_THAT(entries, ::testing::ElementsAre(kDefaultRouteEntry)) << ui.dump(kMainWindowTitle);
  desktop::move_pointer(0, 0);
  EXPECT_NE(app.screenshot("first-run-4-microphone-default-route"), std::filesystem::path{});
}

}  // namespace
}  // namespace tindlewick::app_ui
