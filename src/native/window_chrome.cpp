/*
 * Hit test in logical points: the window's pixel origin is divided by the scale before the body's
 * offset is added.
 */
#include "native/window_chrome.h"

namespace tindlewick::native {

std::optional<bool> pointer_on_body(double window_x, double window_y, double scale, const HitRect& rect,
                                    double pointer_x, double pointer_y) {
  // The negated comparison refuses NaN as well.
  if (!(scale > 0)) return std::nullopt;
  const double left = window_x / scale + rect.x;
  const double top = window_y / scale + rect.y;
  return left <= pointer_x && pointer_x < left + rect.width && top <= pointer_y &&
         pointer_y < top + rect.height;
}

}  // namespace tindlewick::native
