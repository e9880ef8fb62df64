// The fake pill chrome against the X11 one: a window that does not exist is
// refused, and the pointer's hit test follows the window's place.

#include <gtest/gtest.h>

#include "native/window_chrome.h"
#include "support/desktop/x11_desktop.h"
#include "support/fake_window_chrome.h"

namespace tindlewick::native {
namespace {

namespace desktop = test_support::desktop;

// A window at a known place and a pointer to move, on either chrome.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual WindowChrome& chrome() = 0;
  virtual std::uint64_t window() = 0;
  virtual std::pair<int, int> window_position() = 0;
  virtual void move_pointer(int x, int y) = 0;
};

class FakeScreen final : public Screen {
 public:
  // The fake knows just the windows placed in it, so 5 exists and other ids are refused. The place
  // must agree with what window_position returns.
  FakeScreen() { chrome_.place_window(5, 300, 200); }
  WindowChrome& chrome() override { return chrome_; }
  std::uint64_t window() override { return 5; }
  std::pair<int, int> window_position() override { return {300, 200}; }
  void move_pointer(int x, int y) override { chrome_.move_pointer(x, y); }

 private:
  test_support::FakeWindowChrome chrome_;
};

class X11Screen final : public Screen {
 public:
  // The factory's result is dereferenced without a check, so a display is needed; SetUp skips the
  // X11 kind before building this when there is none.
  X11Screen() : window_(300, 200, 300, 80), chrome_(std::move(*make_x11_window_chrome())) {}
  WindowChrome& chrome() override { return *chrome_; }
  std::uint64_t window() override { return window_.id(); }
  // Asked of the window itself instead of repeating 300, 200, so the tests follow the place it
  // really has.
  std::pair<int, int> window_position() override { return window_.position(); }
  void move_pointer(int x, int y) override { desktop::move_pointer(x, y); }

 private:
  desktop::PlainWindow window_;
  std::unique_ptr<WindowChrome> chrome_;
};

struct Kind {
  std::string name;
  bool needs_display;
  std::function<std::unique_ptr<Screen>()> make;
};
void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class WindowChromeContract : public ::testing::TestWithParam<Kind> {
 protected:
  // The skip must come before `make`, which needs the display for the X11 kind.
  void SetUp() override {
    if (GetParam().needs_display && !desktop::display_available()) GTEST_SKIP() << "no X display";
    screen_ = GetParam().make();
  }
  std::unique_ptr<Screen> screen_;
};

TEST_P(WindowChromeContract, AWindowThatDoesNotExistIsRefusedAndHasNoHitTest) {
  // The id belongs to no window on either screen. The last line of the test shows that the same
  // chrome accepts a real window, so the refusal is about the id.
  EXPECT_FALSE(screen_->chrome().configure_pill_window(0x7FFFFF1));
  // No answer is distinct from false, which would mean the pointer is outside an existing window.
  EXPECT_EQ(screen_->chrome().cursor_inside_pill(0x7FFFFF1, HitRect{}, 1.0), std::nullopt);
  EXPECT_TRUE(screen_->chrome().configure_pill_window(screen_->window()));
}

TEST_P(WindowChromeContract, ThePointerIsInsideOnlyOverTheBody) {
  const auto [x, y] = screen_->window_position();
  const HitRect rect;
  // The default rectangle starts at 30, 8 and measures 240 by 32. This is its top left corner,
  // which belongs to the body.
  screen_->move_pointer(x + 30, y + 8);
  EXPECT_EQ(screen_->chrome().cursor_inside_pill(screen_->window(), rect, 1.0), true);
  // 30 + 240 = 270 is the first column past the right edge, which is excluded. Row 20 lies between
  // 8 and 40, so only the column decides here and in the next move.
  screen_->move_pointer(x + 270, y + 20);
  EXPECT_EQ(screen_->chrome().cursor_inside_pill(screen_->window(), rect, 1.0), false);
  screen_->move_pointer(x + 10, y + 20);
  EXPECT_EQ(screen_->chrome().cursor_inside_pill(screen_->window(), rect, 1.0), false);
  // A scale of zero cannot map the rectangle to the screen, so there is no answer even for an
  // existing window.
  EXPECT_EQ(screen_->chrome().cursor_inside_pill(screen_->window(), rect, 0.0), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Chromes, WindowChromeContract,
                         ::testing::Values(Kind{"fake", false, [] { return std::make_unique<FakeScreen>(); }},
                                           Kind{"x11", true, [] { return std::make_unique<X11Screen>(); }}),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace tindlewick::native
