// The Feedback view of the real program, in the dark and the light theme:
// its Category drop-down is drawn in the theme's colours (WebKitGTK's own
// drop-down is the desktop's light box, on which the dark theme's light text
// could not be read), and so is the first run's microphone drop-down, which
// onboarding_test.cpp pictures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "screen_test.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"
#include "support/gtk/gtk_loop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::kMainWindowTitle;

class FeedbackView : public ScreenTest {};

TEST_F(FeedbackView, TheFormInTheDarkAndTheLightThemeWithItsDropDownInTheThemesColours) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  make_app({.linked = true});
  ASSERT_TRUE(start_app());
  const desktop::UiMatch category = in_window("combo box", "Category");
  for (const char* theme : {"dark", "light"}) {
    ASSERT_TRUE(ui().press(in_window("push button", "Feedback")));
    ASSERT_TRUE(ui().wait_for(in_window("heading", "Send feedback"))) << ui().dump(kMainWindowTitle);
    ASSERT_TRUE(ui().wait_for(category)) << ui().dump(kMainWindowTitle);
    // The pointer away from the form, so no hover colour counts.
    desktop::move_pointer(0, 0);
    EXPECT_NE(app_->screenshot(std::string("feedback-") + theme), std::filesystem::path{});
    const auto box = ui().extents(category);
    ASSERT_TRUE(box.has_value());
    // The box without its border.
    const auto luminance =
        test_support::gtk::mean_luminance(box->x + 2, box->y + 2, box->width - 4, box->height - 4);
    ASSERT_TRUE(luminance.has_value());
    if (std::string(theme) == "dark") {
      EXPECT_LT(*luminance, 0.35) << "the Category box is light in the dark theme";
      ASSERT_TRUE(app_->toggle_theme()) << ui().dump(kMainWindowTitle);
    } else {
      EXPECT_GT(*luminance, 0.65) << "the Category box is dark in the light theme";
    }
  }
}

}  // namespace
}  // namespace tindlewick::app_ui
