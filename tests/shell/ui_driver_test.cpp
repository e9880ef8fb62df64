// The accessibility-tree driver that the real program's UI tests use, on a
// program of our own: it must find a control by role and name, press it,
// read text back, and give up on what is not there.

#include "support/desktop/ui_driver.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/gtk/gtk_loop.h"

namespace tindlewick {
namespace {

using test_support::desktop::TargetApp;
using test_support::desktop::UiDriver;

TEST(UiDriverTest, PressesAButtonByNameAndReadsTheTextItMade) {
  if (!test_support::desktop::display_available()) GTEST_SKIP() << "no X display";
  auto target =
      TargetApp::launch({.window_class = "ui-driver-target", .title = "Driver target", .button = "Stamp"});
  UiDriver ui("ui-driver-target");

  ASSERT_TRUE(ui.wait_for({.role = "push button", .name = "Stamp", .window = "Driver target"})) << ui.dump();
  ASSERT_TRUE(ui.press({.role = "push button", .name = "Stamp"}));
  ASSERT_TRUE(ui.press({.role = "push button", .name = "Stamp"}));
  EXPECT_EQ(target->wait_for_text("[Stamp][Stamp]"), "[Stamp][Stamp]");

  // What the program shows is read back through the tree.
  EXPECT_TRUE(ui.wait_for_text("[Stamp][Stamp]", {.window = "Driver target"}));
  EXPECT_EQ(ui.text({.role = "text", .window = "Driver target"}), "[Stamp][Stamp]");
  const auto box = ui.extents({.role = "push button", .name = "Stamp"});
  ASSERT_TRUE(box.has_value());
  EXPECT_GT(box->width, 0);
  EXPECT_EQ(ui.enabled({.role = "push button", .name = "Stamp"}), true);
}

TEST(UiDriverTest, GivesUpOnWhatIsNotThere) {
  if (!test_support::desktop::display_available()) GTEST_SKIP() << "no X display";
  auto target =
      TargetApp::launch({.window_class = "ui-driver-target", .title = "Driver target", .button = "Stamp"});
  UiDriver ui("ui-driver-target");
  const auto brief = std::chrono::milliseconds(300);

  EXPECT_FALSE(ui.press({.role = "push button", .name = "No such button"}, brief));
  EXPECT_FALSE(ui.wait_for({.role = "push button", .name = "Stamp", .window = "Another window"}, brief));
  EXPECT_FALSE(ui.wait_for_text("never shown", {}, brief));
  EXPECT_FALSE(ui.checked({.role = "push button", .name = "No such button"}).has_value());
  EXPECT_TRUE(ui.wait_for({.role = "push button", .name = "Sta", .exact = false}, brief));

  target->kill();
  EXPECT_TRUE(ui.wait_gone({.role = "push button", .name = "Stamp"}, std::chrono::seconds(10)));
  EXPECT_NE(ui.dump().find("no application named"), std::string::npos);
}

// A test that has shown GTK windows of its own (a screenshot does) is on the
// accessibility bus too, listed before the programs it starts later, but it
// answers only from its main loop, which does not run while the driver waits
// for a reply: the driver must not ask it, so a wait still gives up at its
// limit and not at the bus's call timeout (seconds, on every query).
TEST(UiDriverTest, LeavesTheTestsOwnProcessAloneSoAWaitEndsAtItsLimit) {
  if (!test_support::desktop::display_available()) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(test_support::gtk::init_gtk());
  // GTK's start-up messages, its joining the accessibility bus among them,
  // go out from the main loop.
  test_support::gtk::pump_for(std::chrono::milliseconds(500));
  auto target =
      TargetApp::launch({.window_class = "ui-driver-target", .title = "Driver target", .button = "Stamp"});
  UiDriver ui("ui-driver-target");
  ASSERT_TRUE(ui.press({.role = "push button", .name = "Stamp"})) << ui.dump();
  EXPECT_EQ(target->wait_for_text("[Stamp]"), "[Stamp]");

  // Every program on the bus is asked its name when none has this one.
  UiDriver nobody("no-such-program");
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(nobody.wait_for({.role = "push button"}, std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  // And the program started after the test's own process is found at once.
  const auto found = std::chrono::steady_clock::now();
  EXPECT_TRUE(ui.wait_for({.role = "push button", .name = "Stamp"}, std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - found, std::chrono::seconds(3));
}

}  // namespace
}  // namespace tindlewick
