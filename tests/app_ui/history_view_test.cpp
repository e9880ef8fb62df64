// The history and statistics views of the real program after a real
// dictation: the delivered text listed and found by search, the figures it
// adds up to, and "Clear all" only after the user confirms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;

class HistoryView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    app_ = std::make_unique<AppUi>(desktop::AppUiOptions{.linked = true, .scripted_model = true});
    ASSERT_TRUE(app_->start());
    ASSERT_TRUE(app_->reach_main_layout());
    ASSERT_TRUE(desktop::eventually(
        [&] { return ui().enabled(in_window({.role = "push button", .name = "Start recording"})) == true; },
        60s))
        << ui().dump(kMainWindowTitle) << app_->log();
  }

  desktop::UiDriver& ui() { return app_->ui(); }
  desktop::UiMatch in_window(desktop::UiMatch match) const { return app_->in_window(std::move(match)); }
  bool open(const std::string& view) { return ui().press(in_window({.role = "push button", .name = view})); }
  const desktop::UiMatch window_{.window = kMainWindowTitle};

  std::unique_ptr<AppUi> app_;
};

TEST_F(HistoryView, ADictationIsListedFoundCountedAndClearedAfterConfirming) {
  ASSERT_TRUE(open("History"));
  EXPECT_TRUE(ui().wait_for_text("Nothing here yet", window_)) << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("history-view-empty-dark"), std::filesystem::path{});
  ASSERT_TRUE(open("Statistics"));
  EXPECT_TRUE(ui().wait_for_text("No numbers to crunch yet", window_));

  auto target = desktop::TargetApp::launch();
  ASSERT_TRUE(app_->dictate_into(*target));
  ASSERT_EQ(target->wait_for_text(desktop::kScriptedSentence, 90s), desktop::kScriptedSentence)
      << app_->log();

  // The statistics of one six-word dictation.
  EXPECT_TRUE(ui().wait_for_text("Time saved vs typing", window_, 20s)) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text("the same 6 words at a 40 wpm typing pace", window_));
  EXPECT_TRUE(ui().wait_for_text("0% to 1k", window_));
  EXPECT_NE(app_->screenshot("statistics-view-dark"), std::filesystem::path{});

  ASSERT_TRUE(open("History"));
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window_)) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text("6 words", window_));
  EXPECT_TRUE(ui().wait_for_text("just now", window_));
  EXPECT_NE(app_->screenshot("history-view-dark"), std::filesystem::path{});

  ASSERT_TRUE(ui().focus(in_window({.role = "entry", .name = "Search dictations"})));
  desktop::type_text("zebra");
  EXPECT_TRUE(ui().wait_for_text("No results for \"zebra\"", window_)) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().press(in_window({.role = "push button", .name = "Clear search"})));
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window_));

  // Clear all asks first; Cancel keeps the history.
  ASSERT_TRUE(ui().press(in_window({.role = "push button", .name = "Clear all"})));
  EXPECT_TRUE(ui().wait_for_text("This deletes your one dictation from this computer.", window_));
  EXPECT_NE(app_->screenshot("history-clear-question-dark"), std::filesystem::path{});
  ASSERT_TRUE(ui().press(in_window({.role = "push button", .name = "Cancel"})));
  EXPECT_TRUE(ui().wait_gone(in_window({.role = "push button", .name = "Delete all"})));
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window_));

  ASSERT_TRUE(app_->toggle_theme());
  ASSERT_TRUE(open("Statistics"));
  EXPECT_TRUE(ui().wait_for_text("Time saved vs typing", window_));
  EXPECT_NE(app_->screenshot("statistics-view-light"), std::filesystem::path{});
  ASSERT_TRUE(open("History"));
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window_));
  EXPECT_NE(app_->screenshot("history-view-light"), std::filesystem::path{});

  ASSERT_TRUE(ui().press(in_window({.role = "push button", .name = "Clear all"})));
  ASSERT_TRUE(ui().press(in_window({.role = "push button", .name = "Delete all"})));
  EXPECT_TRUE(ui().wait_for_text("Nothing here yet", window_)) << ui().dump(kMainWindowTitle);
  // Kept across a restart: the history stays empty.
  app_->stop();
  ASSERT_TRUE(app_->start());
  ASSERT_TRUE(app_->reach_main_layout());
  ASSERT_TRUE(open("History"));
  EXPECT_TRUE(ui().wait_for_text("Nothing here yet", window_)) << ui().dump(kMainWindowTitle);
}

}  // namespace
}  // namespace tindlewick::app_ui
