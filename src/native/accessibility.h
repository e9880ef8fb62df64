#pragma once
// Whether this process may post keystrokes into other applications. There is
// no permission to grant on X11: posting works when an X display is reachable
// and it offers the XTEST extension, so that is the whole answer, asked afresh
// on every call (a display that comes back is noticed). The first answer is
// logged once. Under a Wayland-only session the answer is false, and the
// dictated text stays on the clipboard.
//
// The two IPC commands `check_accessibility_permission` and
// `request_accessibility_permission` (no arguments, a JSON boolean, never
// failing) answer from here; on X11 the request only checks again, as there
// is no system prompt to show.
//
// Threading: any thread; calls are serialised by the implementation. Tests
// use tests/support/fake_accessibility.h.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/command.h"

namespace tindlewick::native {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  virtual bool is_accessibility_trusted() = 0;
  // Asks the user to grant the permission where the system can, then answers
  // like is_accessibility_trusted.
  virtual bool prompt_accessibility_permission() = 0;
};

// Why keystrokes cannot be posted into other applications here (no X
// display, a Wayland-only session, no XTEST), or nothing when they can.
std::optional<std::string> desktop_unavailable_reason();

// Checks the display named by $DISPLAY, keeping one connection open between
// calls. Never fails: without a display it answers false.
std::unique_ptr<Accessibility> make_x11_accessibility();

// The two commands, bound to `accessibility`, which must outlive them. They
// run on the main loop: the answer is one cached check.
std::vector<ipc::Command> accessibility_commands(Accessibility& accessibility);

}  // namespace tindlewick::native
