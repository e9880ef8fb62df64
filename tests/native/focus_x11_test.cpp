// The active window and activation under a real window manager (openbox).

#include <gtest/gtest.h>

#include "core/clock.h"
#include "native/focus.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/fake_clock.h"

namespace tindlewick::native {
namespace {

namespace desktop = test_support::desktop;

// Checks the X11 focus code against real target applications under a window manager. Tests launch
// one or two targets, build the focus object with make(), and compare its answers with the ids the
// targets report and with the active window read separately from the desktop. Tests about waiting
// pass a fake clock, so that polling can be counted without spending real time.
class Focus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
  }
  // Throws on failure because an ASSERT cannot be used in a function that returns a value;
  // GoogleTest reports the exception as a failed test. A clock passed in has to outlive the
  // returned object, so tests declare it first.
  std::unique_ptr<DesktopFocus> make(Clock& clock = system_clock()) {
    auto focus = make_x11_focus(clock);
    if (!focus) throw std::runtime_error(focus.error().message());
    return std::move(*focus);
  }
};

TEST_F(Focus, TheFrontmostAppIsTheActiveWindowWithItsProcessAndClass) {
  auto target = desktop::TargetApp::launch({.window_class = "tw-first"});
  auto focus = make();
  const auto front = focus->frontmost_app();
  ASSERT_TRUE(front);
  EXPECT_EQ(*front, (FrontmostApp{target->pid(), "tw-first", target->window()}));

  const auto identity = focus->app_identity(target->pid());
  ASSERT_TRUE(identity);
  // Differs from the window class, so the display name must not be taken from the class.
  EXPECT_EQ(identity->display_name, "tw_target_app");
  EXPECT_EQ(identity->bundle_id, "tw-first");
}

TEST_F(Focus, AProcessThatIsNotRunningHasNoIdentity) {
  auto target = desktop::TargetApp::launch();
  // Read while the process still runs, as it is needed after the kill.
  const auto pid = target->pid();
  target->kill();
  EXPECT_EQ(make()->app_identity(pid), std::nullopt);
}

TEST_F(Focus, ActivationRaisesTheTargetWindowAgain) {
  auto first = desktop::TargetApp::launch({.window_class = "tw-first"});
  auto second = desktop::TargetApp::launch({.window_class = "tw-second"});
  // The newest window starts in front, so the activation below has real work to do.
  ASSERT_EQ(desktop::active_window(), second->window());
  auto focus = make();
  EXPECT_EQ(focus->activate_app(first->pid(), first->window(), std::chrono::milliseconds(500)),
            ActivateOutcome::Front);
  EXPECT_EQ(desktop::active_window(), first->window());
  // By process alone, when no window was kept.
  EXPECT_EQ(focus->activate_app(second->pid(), 0, std::chrono::milliseconds(500)), ActivateOutcome::Front);
  EXPECT_EQ(desktop::active_window(), second->window());
}

TEST_F(Focus, TheFrontTargetIsFrontAtOnceWithoutSleeping) {
  auto target = desktop::TargetApp::launch();
  test_support::FakeClock clock;
  auto focus = make(clock);
  EXPECT_EQ(focus->activate_app(target->pid(), target->window(), std::chrono::milliseconds(500)),
            ActivateOutcome::Front);
  // An outcome known at the first look must not cost a poll interval.
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(Focus, ADestroyedWindowIsGone) {
  auto first = desktop::TargetApp::launch({.window_class = "tw-first"});
  auto second = desktop::TargetApp::launch({.window_class = "tw-second"});
  const auto pid = first->pid();
  const auto window = first->window();
  // The second target stays alive, so there is still an active window that could wrongly be taken
  // for the target.
  first->kill();
  auto focus = make();
  EXPECT_EQ(focus->activate_app(pid, window, std::chrono::milliseconds(500)), ActivateOutcome::Gone);
  // Zero means that no window was kept; the process alone must also be recognised as gone.
  EXPECT_EQ(focus->activate_app(pid, 0, std::chrono::milliseconds(500)), ActivateOutcome::Gone);
}

TEST_F(Focus, AWindowTheManagerWillNotFocusIsNotFrontAfterTheLimitPolledOnTheClock) {
  auto target = desktop::TargetApp::launch();
  desktop::PlainWindow refusing(50, 50, 100, 100, /*map=*/true, /*accepts_focus=*/false);
  test_support::FakeClock clock;
  const auto start = clock.now();
  auto focus = make(clock);
  // A limit below the direct raise: only the window manager is asked.
  EXPECT_EQ(focus->activate_app(target->pid(), refusing.id(), std::chrono::milliseconds(50)),
            ActivateOutcome::NotFront);
  // Four equal polls add up to 60 ms, so one is 15 ms: three reach 45 ms, still under the 50 ms
  // limit, and the fourth passes it.
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>(4, kActivatePoll));
  EXPECT_EQ(clock.now() - start, std::chrono::milliseconds(60));
  // The failed attempt must not take the focus from the window that had it.
  EXPECT_EQ(desktop::active_window(), target->window());
}

}  // namespace
}  // namespace tindlewick::native
