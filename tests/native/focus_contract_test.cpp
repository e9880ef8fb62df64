// The fake desktop focus against the X11 one on the same questions: the
// frontmost window's identity, activation of a window behind, and a window
// that went away.

#include <gtest/gtest.h>

#include "core/clock.h"
#include "native/focus.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/fake_clock.h"
#include "support/fake_desktop_focus.h"

namespace tindlewick::native {
namespace {

namespace desktop = test_support::desktop;

// Two applications on a desktop, the second one in front.
class Desktop {
 public:
  // Tests own either desktop through a pointer to this base, so the destructor has to be virtual.
  virtual ~Desktop() = default;
  virtual DesktopFocus& focus() = 0;
  // Must equal what frontmost_app() reports while that application is in front: process, bundle id
  // and window.
  virtual FrontmostApp first() = 0;
  virtual FrontmostApp second() = 0;
  // Afterwards both the window and the process have to count as gone.
  virtual void close_first() = 0;
};

// Process ids, names and window ids are fixed here, and first() and second() must repeat the
// values given to add_window.
class FakeDesktop final : public Desktop {
 public:
  FakeDesktop() : focus_(clock_) {
    focus_.add_window(11, {101, "First", true});
    focus_.add_window(22, {202, "Second", true});
    focus_.bring_front(22);
  }
  DesktopFocus& focus() override { return focus_; }
  FrontmostApp first() override { return {101, "First", 11}; }
  FrontmostApp second() override { return {202, "Second", 22}; }
  void close_first() override { focus_.close_window(11); }

 private:
  test_support::FakeClock clock_;
  test_support::FakeDesktopFocus focus_;
};

// Launches two real applications, the second one last so that it ends up in front. Their ids are
// only known at run time and are asked of the running targets.
class X11Desktop final : public Desktop {
 public:
  X11Desktop()
      : first_(desktop::TargetApp::launch({.window_class = "first"})),
        second_(desktop::TargetApp::launch({.window_class = "second"})),
        focus_(std::move(*make_x11_focus(system_clock()))) {}
  DesktopFocus& focus() override { return *focus_; }
  // The window class given at launch serves as the bundle id on X11.
  FrontmostApp first() override { return {first_->pid(), "first", first_->window()}; }
  FrontmostApp second() override { return {second_->pid(), "second", second_->window()}; }
  void close_first() override { first_->kill(); }

 private:
  std::unique_ptr<desktop::TargetApp> first_;
  std::unique_ptr<desktop::TargetApp> second_;
  std::unique_ptr<DesktopFocus> focus_;
};

// One implementation under test. The factory runs once per test, so closing an application in one
// test does not affect the next.
struct Kind {
  std::string name;
  bool needs_display;
  std::function<std::unique_ptr<Desktop>()> make;
};
// GoogleTest finds this by name and prints the parameter as its name instead of as raw bytes.
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class FocusContract : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    // Has to come before make(), which would launch X11 applications. A skip in SetUp also keeps
    // the test body from running with a null desktop_.
    if (GetParam().needs_display && !desktop::display_available()) GTEST_SKIP() << "no X display";
    desktop_ = GetParam().make();
  }
  std::unique_ptr<Desktop> desktop_;
};

TEST_P(FocusContract, TheFrontmostAppIsTheWindowInFrontAndActivationBringsTheOtherBack) {
  auto& focus = desktop_->focus();
  // Also checks the starting state: unless the second were in front, activating the first would
  // prove nothing.
  EXPECT_EQ(focus.frontmost_app(), desktop_->second());
  const auto first = desktop_->first();
  EXPECT_EQ(focus.activate_app(first.pid, first.window_id, std::chrono::milliseconds(500)),
            ActivateOutcome::Front);
  EXPECT_EQ(focus.frontmost_app(), first);
  // Looked up by process alone, yet it must give the same bundle id as the window did.
  const auto identity = focus.app_identity(first.pid);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->bundle_id, first.bundle_id);
}

TEST_P(FocusContract, AClosedApplicationIsGoneAndHasNoIdentity) {
  // Taken before the close, while the application still runs.
  const auto first = desktop_->first();
  desktop_->close_first();
  EXPECT_EQ(desktop_->focus().activate_app(first.pid, first.window_id, std::chrono::milliseconds(500)),
            ActivateOutcome::Gone);
  EXPECT_EQ(desktop_->focus().app_identity(first.pid), std::nullopt);
}

// The names become test name suffixes, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Desktops, FocusContract,
                         ::testing::Values(Kind{"fake", false,
                                                [] { return std::make_unique<FakeDesktop>(); }},
                                           Kind{"x11", true, [] { return std::make_unique<X11Desktop>(); }}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace tindlewick::native
