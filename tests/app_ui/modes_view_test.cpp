// The modes view of the real program: a custom mode typed in as a user
// would and given a hotkey captured from the keyboard, both kept in the
// program's settings; the main hotkey changed here shows in the status bar;
// deleting the mode takes its hotkey with it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_ui/screen_test.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::kMainWindowTitle;
using nlohmann::json;

class ModesView : public ScreenTest {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    make_app({.linked = true});
    ASSERT_TRUE(start_app());
    ASSERT_TRUE(press("push button", "Modes"));
    ASSERT_TRUE(ui().wait_for_text("How your dictation is processed.", window()))
        << ui().dump(kMainWindowTitle);
  }

  // Waits until the settings file, as the program saved it, satisfies `holds`.
  template <typename Condition>
  bool settings_become(Condition holds) {
    return desktop::eventually(
        [&] {
          const auto settings = saved_settings();
          return settings.is_object() && holds(settings);
        },
        10s);
  }
};

TEST_F(ModesView, ACustomModeAndItsHotkeyAreKeptAndGoTogether) {
  EXPECT_NE(app_->screenshot("modes-view-dark"), std::filesystem::path{});

  ASSERT_TRUE(press("push button", "Add custom mode"));
  ASSERT_TRUE(ui().focus(in_window("", "Mode name"))) << ui().dump(kMainWindowTitle);
  desktop::type_text("Teams");
  ASSERT_TRUE(ui().focus(in_window("", "System prompt")));
  desktop::type_text("Short and friendly.");
  EXPECT_TRUE(ui().wait_for_text("19/2000", window()));
  EXPECT_NE(app_->screenshot("modes-form-dark"), std::filesystem::path{});
  ASSERT_TRUE(press("push button", "Save"));
  ASSERT_TRUE(ui().wait_for(in_window("push button", "Edit mode Teams"))) << ui().dump(kMainWindowTitle);
  ASSERT_TRUE(settings_become([](const json& s) {
    const auto modes = s.value("custom_modes", json::array());
    return modes.size() == 1 && modes[0].value("name", "") == "Teams" &&
           modes[0].value("system_prompt", "") == "Short and friendly.";
  })) << settings_text();
  const std::string id = json::parse(settings_text())["custom_modes"][0]["id"];

  // Its hotkey, captured from the keyboard.
  ASSERT_TRUE(press("push button", "Set hotkey for Teams"));
  desktop::press_combination({"Control_L", "Alt_L", "m"});
  EXPECT_TRUE(ui().wait_for_text("Ctrl+Alt+M", window())) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text("Alt combos can trigger app menus", window()));
  ASSERT_TRUE(press("push button", "Save hotkey for Teams"));
  ASSERT_TRUE(ui().wait_for(in_window("push button", "Clear hotkey for Teams")));
  ASSERT_TRUE(settings_become([&](const json& s) {
    return s.value("mode_hotkeys", json::object()) == json{{id, "Ctrl+Alt+M"}};
  })) << settings_text();
  // No provider is chosen: the mode says it needs one.
  EXPECT_TRUE(ui().wait_for_text("Needs a provider (Settings)", window()));
  EXPECT_NE(app_->screenshot("modes-view-custom-dark"), std::filesystem::path{});

  // The main hotkey, changed here, shows in the frame's status bar too.
  ASSERT_TRUE(press("push button", "Change hotkey for None"));
  desktop::press_combination({"Control_L", "Alt_L", "d"});
  ASSERT_TRUE(press("push button", "Save hotkey for None"));
  EXPECT_TRUE(ui().wait_for_text("Ctrl + Alt + D", window())) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(settings_become([](const json& s) { return s.value("hotkey", "") == "Ctrl+Alt+D"; }))
      << settings_text();

  ASSERT_TRUE(app_->toggle_theme());
  ASSERT_TRUE(press("push button", "Modes"));
  EXPECT_TRUE(reveal("push button", "Edit mode Teams"));
  EXPECT_NE(app_->screenshot("modes-view-custom-light"), std::filesystem::path{});

  ASSERT_TRUE(press("push button", "Delete mode Teams"));
  EXPECT_TRUE(ui().wait_gone(in_window("push button", "Edit mode Teams")));
  EXPECT_TRUE(settings_become([](const json& s) {
    return s.value("custom_modes", json::array()).empty() && s.value("mode_hotkeys", json::object()).empty();
  })) << settings_text();
}

}  // namespace
}  // namespace tindlewick::app_ui
