// The hotkey-conflict dialog of the real program: another application holds
// the main hotkey when the program starts, so it cannot be registered. The
// dialog opens, skipping it leaves the no-shortcut banner, and a suggestion
// that the native side finds free is saved as the new main hotkey.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "hotkeys/global_shortcut.h"
#include "hotkeys/global_shortcut_x11.h"
#include "hotkeys/hotkey_text.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;

// Another application's key grab.
class OtherApplication {
 public:
  OtherApplication() {
    shortcuts_ = hotkeys::make_x11_global_shortcuts();
    EXPECT_TRUE(shortcuts_->install([](hotkeys::ShortcutId, hotkeys::ShortcutState) {}));
  }
  void hold(const char* hotkey) {
    auto result = shortcuts_->register_shortcut(*hotkeys::parse_hotkey(hotkey));
    ASSERT_TRUE(result.has_value()) << hotkey;
  }

 private:
  std::unique_ptr<hotkeys::GlobalShortcuts> shortcuts_;
};

std::string settings_text(AppUi& app) {
  std::ifstream in(app.process().data_dir() / "settings.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HotkeyDialog, AHeldHotkeyIsReplacedThroughTheDialog) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  OtherApplication other;
  other.hold("Ctrl+Shift+Space");
  AppUi app({.linked = true});
  ASSERT_TRUE(app.start());
  auto& ui = app.ui();
  const desktop::UiMatch window{.window = kMainWindowTitle};
  const auto save = app.in_window({.role = "push button", .name = "Save & continue"});

  ASSERT_TRUE(ui.wait_for(app.in_window({.role = "heading", .name = "Pick a keyboard shortcut"}), 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_TRUE(ui.wait_for_text("couldn't be registered", window));
  // The failed combination is not offered again.
  EXPECT_FALSE(ui.wait_for(app.in_window({.role = "push button", .name = "Ctrl + Shift + Space"}), 300ms));
  EXPECT_EQ(ui.enabled(save), false);
  EXPECT_NE(app.screenshot("hotkey-dialog-dark"), std::filesystem::path{});

  ASSERT_TRUE(ui.press(app.in_window({.role = "push button", .name = "Skip for now"})));
  EXPECT_TRUE(ui.wait_for_text("No keyboard shortcut active.", window));
  EXPECT_TRUE(ui.wait_for_text("Ctrl + Shift + Space is in use by another app.", window));
  EXPECT_NE(app.screenshot("no-shortcut-banner-dark"), std::filesystem::path{});

  ASSERT_TRUE(ui.press(app.in_window({.role = "push button", .name = "Choose shortcut"})));
  ASSERT_TRUE(ui.press(app.in_window({.role = "push button", .name = "Ctrl + Alt + Space"})));
  ASSERT_TRUE(ui.wait_for_text("Available — looks good.", window, 20s)) << ui.dump(kMainWindowTitle);
  ASSERT_TRUE(ui.press(save));
  EXPECT_TRUE(ui.wait_gone(app.in_window({.role = "heading", .name = "Pick a keyboard shortcut"})));
  EXPECT_TRUE(ui.wait_for_text("Ctrl + Alt + Space", window));
  EXPECT_FALSE(ui.wait_for_text("No keyboard shortcut active.", window, 300ms));
  EXPECT_TRUE(desktop::eventually(
      [&] { return settings_text(app).find("Ctrl+Alt+Space") != std::string::npos; }, 10s))
      << settings_text(app);

  // The light theme, and the next start with the new combination held too.
  ASSERT_TRUE(app.toggle_theme());
  app.stop();
  other.hold("Ctrl+Alt+Space");
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.ui().wait_for(app.in_window({.role = "heading", .name = "Pick a keyboard shortcut"}), 60s))
      << app.ui().dump(kMainWindowTitle);
  EXPECT_NE(app.screenshot("hotkey-dialog-light"), std::filesystem::path{});
  ASSERT_TRUE(app.ui().press(app.in_window({.role = "push button", .name = "Skip for now"})));
  EXPECT_TRUE(app.ui().wait_for_text("Ctrl + Alt + Space is in use by another app.", window));
  EXPECT_NE(app.screenshot("no-shortcut-banner-light"), std::filesystem::path{});
}

}  // namespace
}  // namespace tindlewick::app_ui
