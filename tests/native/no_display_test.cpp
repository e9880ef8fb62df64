// Without an X display (a Wayland-only session, or none at all) every part
// of the desktop layer refuses with a clear text and nothing crashes.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/clock.h"
#include "hotkeys/global_shortcut_x11.h"
#include "native/accessibility.h"
#include "native/focus.h"
#include "native/inject.h"
#include "native/pasteboard.h"
#include "native/window_chrome.h"

namespace tindlewick::native {
namespace {

// Puts the process into the state of a Wayland session for the length of one test. The environment
// is shared by the whole process, so what SetUp changes has to be undone for tests that run later.
class NoDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before DISPLAY is unset, because the pointer from getenv refers to the
    // environment itself. An unset DISPLAY leaves the string empty, and TearDown then restores
    // nothing.
    if (const char* d = std::getenv("DISPLAY")) saved_display_ = d;
    ::unsetenv("DISPLAY");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  }
  void TearDown() override {
    ::unsetenv("WAYLAND_DISPLAY");
    if (!saved_display_.empty()) ::setenv("DISPLAY", saved_display_.c_str(), 1);
  }
  std::string saved_display_;
};

TEST_F(NoDisplay, EveryPartRefusesWithAClearTextNamingWayland) {
  const auto pasteboard = make_x11_pasteboard();
  ASSERT_FALSE(pasteboard);
  EXPECT_NE(pasteboard.error().message().find("Wayland-only session"), std::string::npos)
      << pasteboard.error().message();

  auto trust = make_x11_accessibility();
  EXPECT_FALSE(trust->is_accessibility_trusted());
  EXPECT_FALSE(trust->prompt_accessibility_permission());

  const auto injector = make_x11_key_injector(*trust);
  ASSERT_FALSE(injector);
  EXPECT_NE(injector.error().message().find("no X11 display"), std::string::npos);

  EXPECT_FALSE(make_x11_focus(system_clock()));
  EXPECT_FALSE(make_x11_window_chrome());

  auto shortcuts = hotkeys::make_x11_global_shortcuts();
  const auto installed = shortcuts->install([](hotkeys::ShortcutId, hotkeys::ShortcutState) {});
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().message.find("no X11 display"), std::string::npos);
  // The parsed hotkey is dereferenced unchecked, so the text must be a valid combination. Since
  // install failed just before, the expected error speaks of the service and not of the display.
  const auto registered = shortcuts->register_shortcut(*hotkeys::parse_hotkey("Ctrl+Shift+Space"));
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().message, "the shortcut service is not installed");
}

// DISPLAY is set again here, after SetUp removed it, while WAYLAND_DISPLAY stays set. The expected
// text names the server and leaves Wayland out.
TEST_F(NoDisplay, AnUnreachableServerIsNamed) {
  ::setenv("DISPLAY", ":987", 1);
  const auto pasteboard = make_x11_pasteboard();
  ASSERT_FALSE(pasteboard);
  EXPECT_EQ(
      pasteboard.error().message(),
      "no X11 display: cannot connect to X server :987; global hotkeys and typing into other applications "
      "need X11");
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace tindlewick::native
