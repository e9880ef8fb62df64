// The pill's chrome on a plain X window over the target application: it never
// takes the focus, and clicks outside its hit rectangle reach the window
// below.

#include <gtest/gtest.h>

#include "native/window_chrome.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::native {
namespace {

namespace desktop = test_support::desktop;

TEST(PillChrome, NeverTakesFocusAndPassesClicksOutsideItsBody) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
  auto target = desktop::TargetApp::launch({.x = 100, .y = 100});
  auto chrome = make_x11_window_chrome();
  ASSERT_TRUE(chrome) << chrome.error().message();

  desktop::PlainWindow pill(200, 200, 300, 80, /*map=*/false);
  // Hints before the window manager takes the window; the input region once
  // it is on screen (the manager follows its changes).
  ASSERT_TRUE((*chrome)->configure_pill_window(pill.id()));
  pill.map();
  ASSERT_TRUE(desktop::eventually([&] { return pill.position().first > 0; }));
  ASSERT_TRUE((*chrome)->set_input_region(pill.id(), HitRect{}, 1.0));
  // Let the window manager follow the change before clicking.
  desktop::eventually([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(desktop::active_window(), target->window());
  const auto [px, py] = pill.position();

  // Outside the body, inside the pill's window: the target gets the click.
  const int before = target->clicks();
  desktop::click_at(px + 5, py + 5);
  EXPECT_TRUE(desktop::eventually([&] { return target->clicks() == before + 1; }));
  EXPECT_EQ((*chrome)->cursor_inside_pill(pill.id(), HitRect{}, 1.0), false);

  // On the body: the pill takes it, and still not the focus.
  desktop::click_at(px + 40, py + 20);
  EXPECT_EQ((*chrome)->cursor_inside_pill(pill.id(), HitRect{}, 1.0), true);
  desktop::click_at(px + 5, py + 5);
  EXPECT_TRUE(desktop::eventually([&] { return target->clicks() == before + 2; }));
  EXPECT_EQ(desktop::active_window(), target->window());
}

TEST(PillChrome, AWindowThatDoesNotExistIsRefused) {
  if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  auto chrome = make_x11_window_chrome();
  ASSERT_TRUE(chrome);
  EXPECT_FALSE((*chrome)->configure_pill_window(0));
  EXPECT_FALSE((*chrome)->configure_pill_window(0x7FFFFFF));
  EXPECT_EQ((*chrome)->cursor_inside_pill(0x7FFFFFF, HitRect{}, 1.0), std::nullopt);
}

}  // namespace
}  // namespace tindlewick::native
