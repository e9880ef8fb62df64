// The pill's hit test: points of the rectangle from the window's corner, on
// displays of any scale.

#include <gtest/gtest.h>

#include "native/window_chrome.h"

namespace tindlewick::native {
namespace {

TEST(PointerOnBody, ScaleTwoWindowAt200By100HasItsBodyFrom130By58To370By90) {
  const HitRect rect;  // 30, 8, 240, 32
  struct Case {
    double x, y;
    bool inside;
  };
  const Case cases[] = {
      {130, 58, true},    {369.9, 89.9, true}, {370, 60, false}, {200, 90, false},
      {129.9, 60, false}, {200, 57.9, false},  {250, 74, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(pointer_on_body(200, 100, 2, rect, c.x, c.y), c.inside);
  }
}

TEST(PointerOnBody, AScaleNotAboveZeroGivesNoAnswer) {
  EXPECT_EQ(pointer_on_body(0, 0, 0, HitRect{}, 40, 10), std::nullopt);
  EXPECT_EQ(pointer_on_body(0, 0, -1, HitRect{}, 40, 10), std::nullopt);
  EXPECT_EQ(pointer_on_body(0, 0, 1, HitRect{}, 40, 10), true);
}

}  // namespace
}  // namespace tindlewick::native
