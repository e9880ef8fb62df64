// The history and statistics views of the real program after a real
// dictation: the delivered text listed and found by search, the figures it
// adds up to, and "Clear all" only after the user confirms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_ui/screen_test.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::kMainWindowTitle;

class HistoryView : public ScreenTest {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    make_app({.linked = true, .scripted_model = true});
    ASSERT_TRUE(start_app());
    ASSERT_TRUE(desktop::eventually(
        [&] { return ui().enabled(in_window("push button", "Start recording")) == true; }, 60s))
        << ui().dump(kMainWindowTitle) << app_->log();
  }

  bool open(const std::string& view) { return ui().press(in_window("push button", view)); }
};

TEST_F(HistoryView, ADictationIsListedFoundCountedAndClearedAfterConfirming) {
  ASSERT_TRUE(open("History"));
  EXPECT_TRUE(ui().wait_for_text("Nothing here yet", window())) << ui().dump(kMainWindowTitle);
  EXPECT_NE(app_->screenshot("history-view-empty-dark"), std::filesystem::path{});
  ASSERT_TRUE(open("Statistics"));
  EXPECT_TRUE(ui().wait_for_text("No numbers to crunch yet", window()));

  auto target = desktop::TargetApp::launch();
  ASSERT_TRUE(app_->dictate_into(*target));
  ASSERT_EQ(target->wait_for_text(desktop::kScriptedSentence, 90s), desktop::kScriptedSentence)
      << app_->log();
  const std::uint64_t target_window = target->window();
  target.reset();

  // The statistics of one six-word dictation.
  EXPECT_TRUE(ui().wait_for_text("TIME SAVED VS TYPING", window(), 20s)) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text("the same 6 words at a 40 wpm typing pace", window()));
  EXPECT_TRUE(ui().wait_for_text("0% to 1k", window()));
  EXPECT_NE(app_->screenshot("statistics-view-dark"), std::filesystem::path{});

  ASSERT_TRUE(open("History"));
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window())) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text("6 words", window()));
  EXPECT_TRUE(ui().wait_for_text("just now", window()));
  EXPECT_NE(app_->screenshot("history-view-dark"), std::filesystem::path{});

  // The user clicks into the search field: the main window gets the
  // keyboard back from the application the dictation went to.
  ASSERT_TRUE(click(in_window("entry", "Search dictations")));
  ASSERT_TRUE(desktop::eventually([&] {
    const auto active = desktop::active_window();
    return active != 0 && active != target_window;
  }));
  ASSERT_TRUE(ui().focus(in_window("entry", "Search dictations")));
  desktop::type_text("zebra");
  EXPECT_TRUE(ui().wait_for_text("No results for \"zebra\"", window())) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(ui().press(in_window("push button", "Clear search")));
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window()));

  // Clear all asks first; Cancel keeps the history.
  ASSERT_TRUE(ui().press(in_window("push button", "Clear all")));
  EXPECT_TRUE(ui().wait_for_text("This deletes your one dictation from this computer.", window()));
  EXPECT_NE(app_->screenshot("history-clear-question-dark"), std::filesystem::path{});
  ASSERT_TRUE(ui().press(in_window("push button", "Cancel")));
  EXPECT_TRUE(ui().wait_gone(in_window("push button", "Delete all")));
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window()));

  ASSERT_TRUE(app_->toggle_theme());
  ASSERT_TRUE(open("Statistics"));
  EXPECT_TRUE(ui().wait_for_text("TIME SAVED VS TYPING", window()));
  EXPECT_NE(app_->screenshot("statistics-view-light"), std::filesystem::path{});
  ASSERT_TRUE(open("History"));
  EXPECT_TRUE(ui().wait_for_text(desktop::kScriptedSentence, window()));
  EXPECT_NE(app_->screenshot("history-view-light"), std::filesystem::path{});

  ASSERT_TRUE(ui().press(in_window("push button", "Clear all")));
  ASSERT_TRUE(ui().press(in_window("push button", "Delete all")));
  EXPECT_TRUE(ui().wait_for_text("Nothing here yet", window())) << ui().dump(kMainWindowTitle);
  // Kept across a restart: the history stays empty.
  app_->stop();
  ASSERT_TRUE(app_->start());
  ASSERT_TRUE(app_->reach_main_layout());
  ASSERT_TRUE(open("History"));
  EXPECT_TRUE(ui().wait_for_text("Nothing here yet", window())) << ui().dump(kMainWindowTitle);
}

}  // namespace
}  // namespace tindlewick::app_ui
