// The main window of the real program with a linked account: it opens on
// the main layout (the token came from the keyring, the link screen never
// showed), with the record view, the sidebar, the status bar and the
// first-run hint, in the dark and the light theme.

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

TEST(MainWindow, ALinkedAccountOpensOnTheMainLayout) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.linked = true});
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.reach_main_layout());
  auto& ui = app.ui();
  const desktop::UiMatch window{.window = kMainWindowTitle};

  EXPECT_FALSE(ui.wait_for(app.in_window({.role = "heading", .name = "Link your account"}), 300ms));
  // No model yet: the record view offers the download; the hotkey of the
  // settings shows in the status bar and the first-run hint.
  EXPECT_TRUE(ui.wait_for_text("Download a model to get started", window)) << ui.dump(kMainWindowTitle);
  EXPECT_EQ(ui.enabled(app.in_window({.role = "push button", .name = "Start recording"})), false);
  EXPECT_TRUE(ui.wait_for_text("Ctrl + Shift + Space", window));
  EXPECT_TRUE(ui.wait_for_text("Ready to dictate.", window));
  EXPECT_TRUE(ui.wait_for_text("Provider: None", window));
  EXPECT_NE(app.screenshot("main-layout-dark"), std::filesystem::path{});

  // The sidebar changes the view.
  ASSERT_TRUE(ui.press(app.in_window({.role = "push button", .name = "History"})));
  EXPECT_TRUE(ui.wait_for(app.in_window({.role = "heading", .name = "History"})));
  EXPECT_FALSE(ui.wait_for_text("Download a model to get started", window, 300ms));

  ASSERT_TRUE(app.toggle_theme()) << ui.dump(kMainWindowTitle);
  EXPECT_TRUE(ui.wait_for_text("Download a model to get started", window));
  EXPECT_NE(app.screenshot("main-layout-light"), std::filesystem::path{});

  // The program's start-up reported with the account's token.
  ASSERT_TRUE(desktop::eventually(
      [&] {
        for (const auto& row : app.backend()->store().telemetry())
          if (row.step == "app_launch" && row.user_token_sent) return true;
        return false;
      },
      30s));
}

}  // namespace
}  // namespace tindlewick::app_ui
