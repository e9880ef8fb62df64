// The dictionary view of the real program: a replacement pair and a
// vocabulary term typed in as a user would, kept in the program's settings,
// and the pair applied to the next dictation.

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

class DictionaryView : public ScreenTest {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    make_app({.linked = true, .scripted_model = true});
    ASSERT_TRUE(start_app());
  }

  // Clicks into the field, as a user does (which also gives the main window
  // the keyboard, whichever window the first run left it with), and types.
  void type_into(const std::string& field, std::string_view text) {
    ASSERT_TRUE(click(in_window("entry", field))) << ui().dump(kMainWindowTitle);
    ASSERT_TRUE(ui().focus(in_window("entry", field))) << ui().dump(kMainWindowTitle);
    desktop::type_text(text);
    // The page has every key before the next step acts on the field.
    ASSERT_TRUE(desktop::eventually([&] {
      return ui().text(in_window("entry", field)) == std::string(text);
    })) << ui().dump(kMainWindowTitle);
  }
};

TEST_F(DictionaryView, APairTypedInIsSavedAndAppliedToTheNextDictation) {
  ASSERT_TRUE(ui().press(in_window("push button", "Dictionary")));
  ASSERT_TRUE(ui().wait_for_text("No replacements yet", window())) << ui().dump(kMainWindowTitle);
  EXPECT_TRUE(ui().wait_for_text("No vocabulary hints yet", window()));
  EXPECT_NE(app_->screenshot("dictionary-view-empty-dark"), std::filesystem::path{});

  type_into("Find", "world");
  type_into("Replace with", "planet");
  ASSERT_TRUE(ui().press(in_window("push button", "Add replacement")));
  EXPECT_TRUE(ui().wait_for(in_window("push button", "Remove replacement world")))
      << ui().dump(kMainWindowTitle);
  type_into("Add a term", "Tindlewick");
  desktop::press_combination({"Return"});
  EXPECT_TRUE(ui().wait_for(in_window("push button", "Remove term Tindlewick")))
      << ui().dump(kMainWindowTitle);
  // Saved in the program's settings.
  ASSERT_TRUE(desktop::eventually(
      [&] {
        const auto settings = saved_settings();
        return settings.is_object() &&
               settings.value("replacements", nlohmann::json()) ==
                   nlohmann::json::array({{{"from", "world"}, {"to", "planet"}}}) &&
               settings.value("vocabulary", nlohmann::json()) == nlohmann::json::array({"Tindlewick"});
      },
      10s))
      << settings_text();
  EXPECT_NE(app_->screenshot("dictionary-view-dark"), std::filesystem::path{});

  auto target = desktop::TargetApp::launch();
  ASSERT_TRUE(app_->dictate_into(*target));
  EXPECT_EQ(target->wait_for_text("Hello planet, this is a test.", 90s), "Hello planet, this is a test.")
      << app_->log();

  ASSERT_TRUE(app_->toggle_theme());
  ASSERT_TRUE(ui().press(in_window("push button", "Dictionary")));
  EXPECT_TRUE(ui().wait_for(in_window("push button", "Remove replacement world")));
  EXPECT_NE(app_->screenshot("dictionary-view-light"), std::filesystem::path{});
}

}  // namespace
}  // namespace tindlewick::app_ui
