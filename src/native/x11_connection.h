#pragma once
// A private connection to the X server for the desktop layer's X11
// implementation files (pasteboard, keystrokes, focus, window chrome, and the
// global-shortcut backend). Core code never includes this header; it names no
// X11 type beyond the opaque display pointer.
//
// Errors: Xlib reports protocol errors through one process-wide handler whose
// default exits the process (a BadAccess from a key already grabbed elsewhere,
// a BadWindow from a window that just closed). The handler installed here
// records errors of our own connections inside a `trap` and drops the others
// of our connections with a debug line; errors of connections it does not own
// (GTK's) go to the handler that was installed before it.
//
// Threading: a Connection is used by one thread at a time; the owner of the
// connection states which (each implementation either keeps it on a thread of
// its own or guards it with a mutex). Opening, closing and trapping on
// different connections from different threads is safe.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

struct _XDisplay;

namespace tindlewick::native::x11 {

// One protocol error as the server reported it.
struct XError {
  int error_code = 0;    // BadAccess = 10, BadWindow = 3, ...
  int request_code = 0;  // major opcode of the failed request
  int minor_code = 0;
  unsigned long resource_id = 0;
};

// The text every layer uses when no X display can be reached.
std::string no_display_message();

class Connection {
 public:
  // Opens the display named by $DISPLAY. Fails with no_display_message() and
  // the reason when DISPLAY is unset (a Wayland-only session) or the server
  // cannot be reached.
  static Result<std::unique_ptr<Connection>> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  _XDisplay* display() const { return display_; }

  // Runs `body`, waits for the server to process everything it sent (XSync)
  // and returns the first protocol error of this connection meanwhile, if
  // any. Traps do not nest.
  std::optional<XError> trap(const std::function<void()>& body);

  // The atom of `name`, interned once and cached.
  unsigned long atom(std::string_view name);

 private:
  explicit Connection(_XDisplay* display);
  _XDisplay* display_;
  struct Atoms;
  std::unique_ptr<Atoms> atoms_;
};

// "BadAccess (attempt to access private resource denied)": the server's own
// name of an error code, for log lines.
std::string error_name(_XDisplay* display, const XError& error);

}  // namespace tindlewick::native::x11
