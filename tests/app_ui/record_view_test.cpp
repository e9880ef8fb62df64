// The record view of the real program during real dictations: the hotkey
// pressed through XTest while another application has the focus, the paced
// file microphone, the scripted model. The view on screen follows the
// native events: the status strip on another view while recording, the last
// result once the text was delivered, the diagnostic banner for a recording
// that heard nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "support/desktop/app_ui.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;

// Whether `name` would be found by a program started from this one.
bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const auto end = rest.find(':');
    const std::filesystem::path dir(rest.substr(0, end));
    if (!dir.empty() && ::access((dir / name).c_str(), X_OK) == 0) return true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return false;
}

class RecordView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    app_ = std::make_unique<AppUi>(desktop::AppUiOptions{.linked = true, .scripted_model = true});
    window_ = app_->window();
    ASSERT_TRUE(app_->start());
    ASSERT_TRUE(app_->reach_main_layout());
    // The engine has the model: the orb can start a dictation.
    ASSERT_TRUE(desktop::eventually(
        [&] { return ui().enabled(app_->in_window("push button", "Start recording")) == true; }, 60s))
        << ui().dump(kMainWindowTitle) << app_->log();
    // The target sits in the lower left corner, clear of the status strip,
    // and goes before the screenshots that follow a dictation.
    desktop::TargetApp::Options target;
    target.x = 0;
    target.y = 470;
    target_ = desktop::TargetApp::launch(target);
  }

  desktop::UiDriver& ui() { return app_->ui(); }
  desktop::UiMatch window_;

  // The user works in the target application and presses the hotkey.
  void start_in_target() {
    target_->present();
    ASSERT_TRUE(desktop::eventually(
        [&] { return desktop::active_window() == target_->window() && target_->has_focus(); }, 10s));
    app_->press_hotkey();
    ASSERT_TRUE(app_->process().wait_for_log("app.log", "Audio stream playing", 30s)) << app_->log();
  }

  std::unique_ptr<AppUi> app_;
  std::unique_ptr<desktop::TargetApp> target_;
};

TEST_F(RecordView, ADictationShowsInTheStatusStripAndThenAsTheLastResult) {
  // The header is drawn in capitals, and read as drawn.
  EXPECT_TRUE(ui().wait_for_text("READY WHEN YOU ARE", window_)) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text("Ready to dictate.", window_));
  EXPECT_NE(app_->screenshot("record-view-dark"), std::filesystem::path{});
  ASSERT_TRUE(app_->toggle_theme());
  EXPECT_TRUE(ui().wait_for_text("READY WHEN YOU ARE", window_));
  EXPECT_NE(app_->screenshot("record-view-light"), std::filesystem::path{});
  // On another view, a running dictation shows in the status strip.
  ASSERT_TRUE(ui().press(app_->in_window("push button", "History")));

  start_in_target();
  EXPECT_TRUE(ui().wait_for(app_->in_window("status bar", "Dictation status"), 20s))
      << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("status-strip-light"), std::filesystem::path{});
  app_->microphone().speak();
  ASSERT_TRUE(desktop::eventually([&] { return app_->microphone().heard(); }, 30s)) << app_->log();
  app_->press_hotkey();
  EXPECT_EQ(target_->wait_for_text(desktop::kScriptedSentence, 90s), desktop::kScriptedSentence)
      << app_->log();
  target_.reset();

  // Back on the record view: the result, its figures, and no more first-run hint.
  ASSERT_TRUE(ui().press(app_->in_window("push button", "Record")));
  EXPECT_TRUE(ui().wait_for_text("LAST TRANSCRIPTION", window_, 20s)) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window_));
  EXPECT_TRUE(ui().wait_for_text("6 words", window_));
  EXPECT_TRUE(ui().wait_for_text("s audio", window_));
  EXPECT_TRUE(ui().wait_gone(app_->in_window("push button", "Dismiss", true), 5s));
  EXPECT_NE(app_->screenshot("record-view-result-light"), std::filesystem::path{});
  ASSERT_TRUE(app_->toggle_theme());
  EXPECT_TRUE(ui().wait_for_text("LAST TRANSCRIPTION", window_));
  EXPECT_NE(app_->screenshot("record-view-result-dark"), std::filesystem::path{});
}

TEST_F(RecordView, ARecordingThatHeardNothingExplainsItselfInTheBanner) {
  // The first-run hint has a close button of the same name as the banner's.
  ASSERT_TRUE(ui().press(app_->in_window("push button", "Dismiss")));
  ASSERT_TRUE(ui().wait_gone(app_->in_window("push button", "Dismiss")));
  // From another view: the strip while recording, the banner after it.
  ASSERT_TRUE(ui().press(app_->in_window("push button", "History")));
  start_in_target();
  EXPECT_TRUE(ui().wait_for(app_->in_window("status bar", "Dictation status"), 20s))
      << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("status-strip-dark"), std::filesystem::path{});
  // Nobody speaks: the recording takes two seconds of the microphone's
  // silence (a recording much shorter than the press would be a stalled
  // capture).
  const std::uint64_t before = app_->microphone().frames_taken();
  ASSERT_TRUE(desktop::eventually(
      [&] { return app_->microphone().frames_taken() >= before + 2 * desktop::kFileMicrophoneRate; }, 30s))
      << app_->log();
  app_->press_hotkey();
  ASSERT_TRUE(ui().wait_for_text("We barely picked anything up", window_, 60s))
      << ui().dump(kMainWindowTitle) << app_->log();
  EXPECT_TRUE(ui().wait_for(app_->in_window("push button", "Open Sound Settings")));
  EXPECT_TRUE(ui().wait_gone(app_->in_window("status bar", "Dictation status"), 10s));
  // The test desktop has no sound settings program: the button says so, and
  // the log too.
  if (!program_on_path("gnome-control-center") && !program_on_path("pavucontrol")) {
    ASSERT_TRUE(ui().press(app_->in_window("push button", "Open Sound Settings")));
    EXPECT_TRUE(ui().wait_for_text("no sound settings program is installed", window_, 20s))
        << ui().dump(kMainWindowTitle);
    EXPECT_TRUE(app_->process().wait_for_log(
        "app.log", "Could not open Sound settings: no sound settings program is installed", 10s))
        << app_->log();
  }
  EXPECT_TRUE(target_->text().empty());
  target_.reset();
  EXPECT_NE(app_->screenshot("diagnostic-banner-dark"), std::filesystem::path{});
  ASSERT_TRUE(app_->toggle_theme());
  EXPECT_NE(app_->screenshot("diagnostic-banner-light"), std::filesystem::path{});
  ASSERT_TRUE(ui().press(app_->in_window("push button", "Dismiss")));
  EXPECT_TRUE(ui().wait_gone(app_->in_window("push button", "Open Sound Settings")));
}

// A model file damaged between two runs: the engine cannot load it at the
// start, and the Record view says so where the user looks, with the orb off,
// instead of inviting a dictation that would be lost. Deleting the model
// ends it: the view asks for a download instead.
TEST(RecordViewEngine, ADamagedModelAtTheStartTurnsTheOrbOffSaysWhyAndLeadsToTheModels) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.linked = true});
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.reach_main_layout());
  app.stop();
  // Cut to its first megabyte: the file magic is there, most of the model is not.
  const auto model = app.process().data_dir() / "models" / "ggml-base.en.bin";
  ASSERT_TRUE(std::filesystem::exists(model));
  std::filesystem::resize_file(model, 1u << 20);

  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.reach_main_layout());
  auto& ui = app.ui();
  const desktop::UiMatch window = app.window();
  const desktop::UiMatch orb = app.in_window("push button", "Start recording");
  const std::string reason =
      "Model file ggml-base.en.bin is damaged. Delete it in Settings → Speech & Models and download it "
      "again.";
  ASSERT_TRUE(ui.wait_for_text("The speech model could not be loaded", window, 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_TRUE(ui.wait_for_text(reason, window)) << ui.dump(kMainWindowTitle);
  EXPECT_EQ(ui.enabled(orb), false);
  EXPECT_TRUE(ui.wait_for_text("SET UP", window));
  EXPECT_FALSE(ui.wait_for_text("READY WHEN YOU ARE", window, 0ms)) << ui.dump(kMainWindowTitle);
  EXPECT_FALSE(ui.wait_for_text("Ready to dictate.", window, 0ms)) << ui.dump(kMainWindowTitle);
  EXPECT_TRUE(ui.wait_for(app.in_window("push button", "Open Speech & Models")));
  EXPECT_NE(app.screenshot("record-view-engine-failed-dark"), std::filesystem::path{});
  // Shown anew after another view, the Record view still says it.
  ASSERT_TRUE(app.toggle_theme());
  EXPECT_TRUE(ui.wait_for_text(reason, window)) << ui.dump(kMainWindowTitle);
  EXPECT_EQ(ui.enabled(orb), false);
  EXPECT_NE(app.screenshot("record-view-engine-failed-light"), std::filesystem::path{});

  // The way to the fix: Speech & Models, where the damaged model is deleted.
  ASSERT_TRUE(ui.press(app.in_window("push button", "Open Speech & Models")));
  ASSERT_TRUE(ui.wait_for(app.in_window("push button", "Delete Base English"), 20s))
      << ui.dump(kMainWindowTitle);
  ASSERT_TRUE(ui.press(app.in_window("push button", "Delete Base English")));
  ASSERT_TRUE(ui.press(app.in_window("push button", "Delete")));
  ASSERT_TRUE(ui.wait_for(app.in_window("push button", "Download Base English"), 20s))
      << ui.dump(kMainWindowTitle) << app.log();
  ASSERT_TRUE(ui.press(app.in_window("push button", "Record")));
  EXPECT_TRUE(ui.wait_for_text("Download a model to get started", window, 20s)) << ui.dump(kMainWindowTitle);
  EXPECT_FALSE(ui.wait_for_text("The speech model could not be loaded", window, 0ms))
      << ui.dump(kMainWindowTitle);
}

}  // namespace
}  // namespace tindlewick::app_ui
