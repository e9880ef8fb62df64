// What's New of the real program against the reference backend serving this
// tree's site folder, as `./dev run` starts it: the changelog's entries, not
// an error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;

TEST(WhatsNewView, ShowsTheChangelogOfTheSiteFolderThatDevRunServes) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.linked = true});
  const std::filesystem::path site = std::filesystem::path(TW_SOURCE_DIR) / "site";
  for (const char* type : {"desktop", "all"}) {
    const std::string file = std::string("changelog/") + type + ".json";
    app.backend().write_file(file, test_support::read_all(site / file));
  }
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.reach_main_layout());
  auto& ui = app.ui();
  const desktop::UiMatch window = app.window();

  ASSERT_TRUE(ui.press(app.in_window("push button", "What's New"))) << ui.dump(kMainWindowTitle);
  EXPECT_TRUE(ui.wait_for_text("Hotkeys first, windows after", window, 30s)) << ui.dump(kMainWindowTitle);
  EXPECT_TRUE(ui.wait_for_text("The first Linux build", window));
  EXPECT_FALSE(ui.wait_for_text("HTTP 404", window, 0ms));
  EXPECT_NE(app.screenshot("whats-new-dev-site-dark"), std::filesystem::path{});
}

}  // namespace
}  // namespace tindlewick::app_ui
