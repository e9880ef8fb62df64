// The record view of the real program during real dictations: the hotkey
// pressed through XTest while another application has the focus, the paced
// file microphone, the scripted model. The view on screen follows the
// native events: the status strip on another view while recording, the last
// result once the text was delivered, the diagnostic banner for a recording
// that heard nothing.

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

class RecordView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    app_ = std::make_unique<AppUi>(desktop::AppUiOptions{.linked = true, .scripted_model = true});
    ASSERT_TRUE(app_->start());
    ASSERT_TRUE(app_->reach_main_layout());
    // The engine has the model: the orb can start a dictation.
    ASSERT_TRUE(desktop::eventually(
        [&] {
          return ui().enabled(app_->in_window({.role = "push button", .name = "Start recording"})) == true;
        },
        60s))
        << ui().dump(kMainWindowTitle) << app_->log();
    target_ = desktop::TargetApp::launch();
  }

  desktop::UiDriver& ui() { return app_->ui(); }
  const desktop::UiMatch window_{.window = kMainWindowTitle};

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
  EXPECT_TRUE(ui().wait_for_text("Ready when you are", window_));
  EXPECT_TRUE(ui().wait_for_text("Ready to dictate.", window_));
  EXPECT_NE(app_->screenshot("record-view-dark"), std::filesystem::path{});
  // On another view, a running dictation shows in the status strip.
  ASSERT_TRUE(ui().press(app_->in_window({.role = "push button", .name = "History"})));

  start_in_target();
  EXPECT_TRUE(ui().wait_for_text("Voice to Text", window_, 20s)) << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("status-strip-dark"), std::filesystem::path{});
  app_->microphone().speak();
  ASSERT_TRUE(desktop::eventually([&] { return app_->microphone().heard(); }, 30s)) << app_->log();
  std::this_thread::sleep_for(1s);
  app_->press_hotkey();
  EXPECT_EQ(target_->wait_for_text(desktop::kScriptedSentence, 90s), desktop::kScriptedSentence)
      << app_->log();

  // Back on the record view: the result, its figures, and no more first-run hint.
  ASSERT_TRUE(ui().press(app_->in_window({.role = "push button", .name = "Record"})));
  EXPECT_TRUE(ui().wait_for_text("Last Transcription", window_, 20s)) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window_));
  EXPECT_TRUE(ui().wait_for_text("6 words", window_));
  EXPECT_TRUE(ui().wait_for_text("s audio", window_));
  EXPECT_TRUE(ui().wait_gone(app_->in_window({.role = "push button", .name = "Dismiss", .exact = true}), 5s));
  EXPECT_NE(app_->screenshot("record-view-result-dark"), std::filesystem::path{});
  ASSERT_TRUE(app_->toggle_theme());
  EXPECT_TRUE(ui().wait_for_text("Last Transcription", window_));
  EXPECT_NE(app_->screenshot("record-view-result-light"), std::filesystem::path{});
}

TEST_F(RecordView, ARecordingThatHeardNothingExplainsItselfInTheBanner) {
  // The first-run hint has a close button of the same name as the banner's.
  ASSERT_TRUE(ui().press(app_->in_window({.role = "push button", .name = "Dismiss"})));
  ASSERT_TRUE(ui().wait_gone(app_->in_window({.role = "push button", .name = "Dismiss"})));
  start_in_target();
  // Nobody speaks: the microphone delivers silence.
  std::this_thread::sleep_for(2s);
  app_->press_hotkey();
  ASSERT_TRUE(ui().wait_for_text("We barely picked anything up", window_, 60s))
      << ui().dump(kMainWindowTitle) << app_->log();
  EXPECT_TRUE(ui().wait_for(app_->in_window({.role = "push button", .name = "Open Sound Settings"})));
  EXPECT_NE(app_->screenshot("diagnostic-banner-dark"), std::filesystem::path{});
  ASSERT_TRUE(app_->toggle_theme());
  EXPECT_NE(app_->screenshot("diagnostic-banner-light"), std::filesystem::path{});
  ASSERT_TRUE(ui().press(app_->in_window({.role = "push button", .name = "Dismiss"})));
  EXPECT_TRUE(ui().wait_gone(app_->in_window({.role = "push button", .name = "Open Sound Settings"})));
  EXPECT_TRUE(target_->text().empty());
}

}  // namespace
}  // namespace tindlewick::app_ui
