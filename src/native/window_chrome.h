#pragma once
// The pill's native window behaviour, applied to its X window: kept above
// other windows, shown on every workspace, without a taskbar or pager entry,
// never taking the keyboard focus (it must never become the dictation
// target), and click-through outside its visible body: the window's input
// region is the hit rectangle, so clicks elsewhere fall to the window
// underneath without any polling. Also the hit test of the mouse pointer.
//
// The pill itself is a GTK window made by the shell; these functions only
// take its X window id.
//
// Threading: any thread; the X11 implementation uses a display connection of
// its own under a mutex, so no call needs the GTK main loop. Tests use
// tests/support/fake_window_chrome.h.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"

namespace tindlewick::native {

// The pill's clickable body inside its window: logical points from the
// window's top-left corner.
struct HitRect {
  double x = 30;
  double y = 8;
  double width = 240;
  double height = 32;
  bool operator==(const HitRect&) const = default;
};

// Whether the pointer at (pointer_x, pointer_y) in logical points of the
// screen lies on the body of a window whose top-left corner is at
// (window_x, window_y) physical pixels on a display of `scale` physical
// pixels per point. Left and top edges are inside, right and bottom edges
// outside. Absent when `scale` is not above 0. Pure.
std::optional<bool> pointer_on_body(double window_x, double window_y, double scale, const HitRect& rect,
                                    double pointer_x, double pointer_y);

class WindowChrome {
 public:
  virtual ~WindowChrome() = default;

  // Borderless, kept above, every workspace, no taskbar or pager entry, never
  // focused; clicks pass through the whole window until set_input_region.
  // Best called before the window is first shown, when window managers read
  // the hints. Fails when the window does not exist.
  virtual Result<void> configure_pill_window(std::uint64_t window) = 0;

  // true: every click passes through; false: the whole window takes clicks.
  virtual Result<void> set_ignores_mouse_events(std::uint64_t window, bool ignore) = 0;

  // Only `rect` (in points, `scale` pixels per point) takes clicks; every
  // other click passes through to the window below. Call it while the
  // window is mapped, and again after each time it is shown: a window
  // manager that puts the window in a frame of its own (openbox) copies the
  // region to that frame only when it changes.
  virtual Result<void> set_input_region(std::uint64_t window, const HitRect& rect, double scale) = 0;

  // Whether the mouse pointer is over `rect` of the window now; absent when
  // the window or the pointer cannot be read.
  virtual std::optional<bool> cursor_inside_pill(std::uint64_t window, const HitRect& rect, double scale) = 0;
};

// Fails with a clear text without an X display or without the SHAPE
// extension.
Result<std::unique_ptr<WindowChrome>> make_x11_window_chrome();

}  // namespace tindlewick::native
