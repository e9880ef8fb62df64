#pragma once
// The pill's window as the pill controller drives it: a 300 × 80 borderless
// window kept above the others on every workspace, without a taskbar entry,
// that never takes the focus and lets clicks outside its hit rectangle fall
// through to the window below. The GTK implementation is
// pill/pill_window_gtk.h; tests use tests/support/fake_pill_window.h.
//
// Threading: `post` may be called from any thread; every other member only
// on the window's thread (the GTK main loop), typically inside a posted job.
// Queries answer from the window system's current state; failures give the
// documented fallbacks instead of errors.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "native/window_chrome.h"
#include "pill/position.h"
#include "tray/menu_item.h"

namespace tindlewick::pill {

class PillWindow {
 public:
  virtual ~PillWindow() = default;

  // Runs `job` on the window's thread later, after the jobs posted before
  // it. Any thread; never waits.
  virtual void post(std::function<void()> job) = 0;

  virtual bool visible() = 0;
  virtual bool minimized() = 0;
  // Shows the window (the input region follows as soon as it is mapped).
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  // Asks the window manager again to keep the window above the others.
  virtual void keep_above() = 0;

  // The outer top-left corner in physical pixels; none when unknown.
  virtual std::optional<PillPosition> outer_position() = 0;
  virtual void move_to(PillPosition position) = 0;
  // The connected monitors; none when they cannot be read.
  virtual std::optional<std::vector<Monitor>> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  // Only this part of the window takes clicks from now on.
  virtual void set_hit_rect(const native::HitRect& rect) = 0;
  // Pops a menu up at the pointer; the chosen item goes to the window's
  // menu handler.
  virtual void popup_menu(const std::vector<tray::MenuItem>& items) = 0;
};

// What the window reports, on its thread.
struct PillWindowHandlers {
  // The window moved (its new position is read back with outer_position).
  std::function<void()> on_moved;
  // An item of the popped-up menu was chosen.
  std::function<void(std::string_view id)> on_menu_item;
};

// Builds the window (shown when `visible`), with its chrome applied and its
// input region at `hit_rect`. Called on the window's thread.
using PillWindowFactory = std::function<Result<std::unique_ptr<PillWindow>>(
    bool visible, const native::HitRect& hit_rect, PillWindowHandlers handlers)>;

}  // namespace tindlewick::pill
