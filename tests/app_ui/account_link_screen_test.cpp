// The account link screen of the real program: shown while no account is
// linked, gone once a claim link (opened as the user's browser would, after
// the program's question) links the device, and back on the next start when
// the keyring no longer holds the token. Against the reference backend, as
// `./dev run` starts it, signing in takes one click in the program and one on
// the page the browser opens.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "secret_store/backend.h"
#include "secret_store/backend_libsecret.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"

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
  const desktop::UiMatch window = app.window();

  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "Link your account"), 30s))
      << ui.dump(kMainWindowTitle) << app.log();
  EXPECT_TRUE(ui.wait_for(app.in_window("push button", "Sign in to Tindlewick")));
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
  ASSERT_TRUE(app.ui().wait_for(app.in_window("heading", "Link your account"), 30s))
      << app.ui().dump(kMainWindowTitle);
  EXPECT_NE(app.screenshot("account-link-light"), std::filesystem::path{});
}

// The user's browser, as the program starts it (the default handler of
// http links in the program's home): it loads the page it is given and
// presses the sign-in form's one button.
void install_browser(const std::filesystem::path& home) {
  const auto script = home / "browser.sh";
  std::ofstream(script) << "#!/bin/sh\nhome='" << home.string() << "'\n"
                        << R"sh(printf '%s\n' "$1" >> "$home/opened.txt"
page=$(curl -sf "$1") || exit 1
field() { printf '%s' "$page" | sed -n "s/.*name=\"$1\" value=\"\([^\"]*\)\".*/\1/p"; }
curl -sf -o "$home/signed-in.html" --data-urlencode "nonce=$(field nonce)" \
  --data-urlencode "email=$(field email)" --data-urlencode "name=$(field name)" "${1%%/auth/*}/auth/desktop"
)sh";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(home / "data" / "applications");
  std::ofstream(home / "data" / "applications" / "tw-test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script.string() << " %u\n"
      << "NoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::filesystem::create_directories(home / "config");
  std::ofstream(home / "config" / "mimeapps.list") << "[Default Applications]\n"
                                                   << "x-scheme-handler/http=tw-test-browser.desktop\n"
                                                   << "x-scheme-handler/https=tw-test-browser.desktop\n";
}

TEST(AccountLinkScreen, SigningInTakesOneClickInTheProgramAndOneOnThePageTheBrowserOpens) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  AppUi app({.linked = false, .email = "ada@example.com", .display_name = "Ada Lovelace"});
  const auto home = app.process().data_dir().parent_path().parent_path();
  install_browser(home);
  ASSERT_TRUE(app.start());
  auto& ui = app.ui();
  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "Link your account"), 30s)) << ui.dump(kMainWindowTitle);

  ASSERT_TRUE(ui.press(app.in_window("push button", "Sign in to Tindlewick")));
  // The account is linked: the first run begins.
  ASSERT_TRUE(ui.wait_for(app.in_window("heading", "Welcome to Tindlewick"), 60s))
      << ui.dump(kMainWindowTitle) << app.log();
  const std::string opened = test_support::read_all(home / "opened.txt");
  EXPECT_THAT(opened, ::testing::StartsWith(app.backend().origin() + "/auth/desktop?nonce="));
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 1) << opened;
  const auto token = secret_store::make_libsecret_backend()->get(secret_store::kUserTokenAccount);
  ASSERT_TRUE(token.has_value());
  const auto user = app.backend()->store().user_for_token(*token);
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->email, app.backend()->options().test_user_email);
}

}  // namespace
}  // namespace tindlewick::app_ui
