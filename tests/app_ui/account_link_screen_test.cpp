// The account link screen of the real program: shown while no account is
// linked, gone once a claim link (opened as the user's browser would, after
// the program's question) links the device, and back on the next start when
// the keyring no longer holds the token.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "secret_store/backend.h"
#include "secret_store/backend_libsecret.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::kMainWindowTitle;

TEST(AccountLinkScreen, AClaimLinkLinksTheDeviceAndTheMainLayoutFollows) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.linked = false, .email = "grace@example.com", .display_name = "Grace Hopper"});
  ASSERT_TRUE(app.start());
  auto& ui = app.ui();
  const desktop::UiMatch window{.window = kMainWindowTitle};

  ASSERT_TRUE(ui.wait_for(app.in_window({.role = "heading", .name = "Link your account"}), 30s))
      << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_TRUE(ui.wait_for(app.in_window({.role = "push button", .name = "Sign in to Tindlewick"})));
  EXPECT_TRUE(ui.wait_for_text("An internet connection is required", window));
  EXPECT_NE(app.screenshot("account-link-dark"), std::filesystem::path{});

  ASSERT_TRUE(app.reach_main_layout());
  // The keyring holds the token the backend issued for this account.
  const auto token = secret_store::make_libsecret_backend()->get(secret_store::kUserTokenAccount);
  ASSERT_TRUE(token.has_value());
  const auto user = app.backend()->store().user_for_token(*token);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->email, "grace@example.com");

  // The next start without the token shows the screen again, in the theme
  // the user chose.
  ASSERT_TRUE(app.toggle_theme());
  app.stop();
  app.forget_account();
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.ui().wait_for(app.in_window({.role = "heading", .name = "Link your account"}), 30s))
      << app.ui().dump(kMainWindowTitle);
  EXPECT_NE(app.screenshot("account-link-light"), std::filesystem::path{});
}

}  // namespace
}  // namespace tindlewick::app_ui
