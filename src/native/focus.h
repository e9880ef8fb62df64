#pragma once
// Which application is frontmost, what a running process is called, and
// bringing the dictation target's window back to the front.
//
// On X11 the frontmost application is the active window (EWMH
// _NET_ACTIVE_WINDOW; without a window manager that publishes it, the window
// with the input focus, climbed up to its top-level window): its window id,
// its process id (from the X-Resource extension, else _NET_WM_PID) and its
// WM_CLASS, which stands in for a bundle id. The display name of a process
// is its executable's base name. Activation raises the target's window
// itself, not merely some window of its process.
//
// Threading: any thread; the X11 implementation serialises its display
// connection with a mutex held only for each X request, never across its
// polling sleeps. Tests use tests/support/fake_frontmost_app.h (the query
// alone) and tests/support/fake_desktop_focus.h.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"

namespace tindlewick {
class Clock;
}

namespace tindlewick::native {

struct FrontmostApp {
  std::int32_t pid = 0;         // 0 when the window's process is unknown
  std::string bundle_id;        // empty when the application reports none
  std::uint64_t window_id = 0;  // 0 when there is no window to go back to
  bool operator==(const FrontmostApp&) const = default;
};

class FrontmostAppQuery {
 public:
  virtual ~FrontmostAppQuery() = default;
  // The frontmost application, or nothing when it cannot be determined (no
  // display, no active window). Never fails otherwise. Any thread.
  virtual std::optional<FrontmostApp> frontmost_app() = 0;
};

// What a running process is called; an empty value counts as absent.
struct AppIdentity {
  std::optional<std::string> display_name;  // the executable's base name
  std::optional<std::string> bundle_id;     // WM_CLASS of one of its windows
  bool operator==(const AppIdentity&) const = default;
};

enum class ActivateOutcome {
  Front,     // the target is frontmost
  Gone,      // its window was destroyed or its process has ended
  NotFront,  // it did not come to the front within the time limit
};

// How activation polls: every kActivatePoll, with one direct raise-and-focus
// of the window once kActivateDirectAfter has passed (for window managers that ignore the
// polite request).
inline constexpr std::chrono::milliseconds kActivatePoll{15};
inline constexpr std::chrono::milliseconds kActivateDirectAfter{100};

class DesktopFocus : public FrontmostAppQuery {
 public:
  // The identity of a running process, or nothing when no process has the
  // pid.
  virtual std::optional<AppIdentity> app_identity(std::int32_t pid) = 0;

  // Brings the target to the front and waits up to `limit` for it to get
  // there. With a window id that window is the target (Front when it is the
  // active window); with 0, any window of `pid` (Front when the frontmost
  // process is `pid`). Already frontmost: Front at once, nothing sent, no
  // sleep. Never fails otherwise.
  virtual ActivateOutcome activate_app(std::int32_t pid, std::uint64_t window_id,
                                       std::chrono::milliseconds limit) = 0;
};

// On the display named by $DISPLAY, with a connection of its own; sleeps and
// time come from `clock`, which must outlive it. Fails with a clear text
// without an X display.
Result<std::unique_ptr<DesktopFocus>> make_x11_focus(Clock& clock);

}  // namespace tindlewick::native
