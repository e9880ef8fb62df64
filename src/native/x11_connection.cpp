#include "native/x11_connection.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/logging.h"

// Xlib last: its macros (None, Always, Status, Success) clash with names in our headers.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace tindlewick::native::x11 {
namespace {

TW_LOGGER("tindlewick_lib::native::x11");

// Per-connection error state, reached from the process-wide handler.
struct TrapState {
  bool active = false;
  std::optional<XError> first;
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<Display*, TrapState>& registry() {
  static std::unordered_map<Display*, TrapState> r;
  return r;
}
XErrorHandler g_previous = nullptr;

int handle_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(registry_mutex());
    auto it = registry().find(display);
    if (it != registry().end()) {
      XError error{event->error_code, event->request_code, event->minor_code, event->resourceid};
      if (it->second.active) {
        if (!it->second.first) it->second.first = error;
      } else {
        log().debug("X error {} (request {}.{}) on resource {:#x} outside a trap; ignored", error.error_code,
                    error.request_code, error.minor_code, error.resource_id);
      }
      return 0;
    }
  }
  if (g_previous != nullptr) return g_previous(display, event);
  return 0;
}

// GTK installs its own handler when it opens its display, which may happen
// after ours; putting ours back on top keeps our traps working, and ours hands
// GTK's errors back to GTK.
void ensure_handler_installed() {
  static std::mutex install_mutex;
  std::lock_guard lock(install_mutex);
  XErrorHandler previous = XSetErrorHandler(&handle_error);
  if (previous != &handle_error) g_previous = previous;
}

}  // namespace

std::string no_display_message() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    if (wayland != nullptr && *wayland != '\0')
      return "no X11 display: this is a Wayland-only session (DISPLAY is not set); Tindlewick needs X11 for "
             "global hotkeys and for typing into other applications";
    return "no X11 display: DISPLAY is not set; global hotkeys and typing into other applications need X11";
  }
  return "no X11 display: cannot connect to X server " + std::string(display) +
         "; global hotkeys and typing into other applications need X11";
}

struct Connection::Atoms {
  std::mutex mutex;
  std::map<std::string, unsigned long, std::less<>> by_name;
};

Result<std::unique_ptr<Connection>> Connection::open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return std::unexpected(TindlewickError::io(no_display_message()));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::unexpected(TindlewickError::io(no_display_message()));
  ensure_handler_installed();
  {
    std::lock_guard lock(registry_mutex());
    registry()[display] = TrapState{};
  }
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(_XDisplay* display) : display_(display), atoms_(std::make_unique<Atoms>()) {}

Connection::~Connection() {
  // Errors still in flight are collected first; once the display is closed its
  // address may come back for another connection.
  trap([] {});
  {
    std::lock_guard lock(registry_mutex());
    registry().erase(display_);
  }
  XCloseDisplay(display_);
}

std::optional<XError> Connection::trap(const std::function<void()>& body) {
  ensure_handler_installed();
  {
    std::lock_guard lock(registry_mutex());
    registry()[display_] = TrapState{true, std::nullopt};
  }
  body();
  XSync(display_, False);
  std::lock_guard lock(registry_mutex());
  auto& state = registry()[display_];
  state.active = false;
  return std::exchange(state.first, std::nullopt);
}

unsigned long Connection::atom(std::string_view name) {
  std::lock_guard lock(atoms_->mutex);
  if (auto it = atoms_->by_name.find(name); it != atoms_->by_name.end()) return it->second;
  const std::string text(name);
  const Atom atom = XInternAtom(display_, text.c_str(), False);
  atoms_->by_name.emplace(text, atom);
  return atom;
}

std::string error_name(_XDisplay* display, const XError& error) {
  char text[256] = {};
  XGetErrorText(display, error.error_code, text, sizeof text);
  return text;
}

}  // namespace tindlewick::native::x11
