// The pill's chrome through EWMH hints, ICCCM hints and the SHAPE extension's
// input region.

#include <cmath>
#include <mutex>
#include <vector>

#include "core/logging.h"
#include "native/window_chrome.h"
#include "native/x11_connection.h"

// Xlib last: its macros (None, Always, Status, Success) clash with names in our headers.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
// clang-format on

namespace tindlewick::native {
namespace {

TW_LOGGER("tindlewick_lib::native::window");

// Action code in the first slot of a _NET_WM_STATE message.
constexpr long kNetWmStateAdd = 1;
// EWMH's desktop number for a window shown on all desktops.
constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

// Each public method holds the mutex while it talks to the server and wraps its requests in a
// trap. Xlib queues requests and their errors arrive later, so the trap's final sync is what lets
// a failure be returned from the call that caused it.
class X11WindowChrome final : public WindowChrome {
 public:
  // conn_ is declared before dpy_ and so is initialised first; dpy_ is read from the member
  // because the parameter has been moved from by then.
  explicit X11WindowChrome(std::unique_ptr<x11::Connection> connection)
      : conn_(std::move(connection)), dpy_(conn_->display()) {}

  Result<void> configure_pill_window(std::uint64_t window) override {
    std::lock_guard lock(mutex_);
    XWindowAttributes attributes;
    // This lookup runs a trap of its own and must finish before the next one starts: traps do not
    // nest, as each resets the connection's error state.
    if (!attributes_of(window, attributes)) {
      log().warn("[Pill] no X window {:#x} for the pill; skipping native window chrome", window);
      return std::unexpected(TindlewickError::io("the pill window does not exist"));
    }
    const bool mapped = attributes.map_state != IsUnmapped;
    // One trap covers the whole batch, so only the first error is reported, and requests that
    // succeeded stay in effect.
    const auto error = conn_->trap([&] {
      never_focus(window);
      // In order of preference: a window manager takes the first type it knows.
      const Atom types[] = {conn_->atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                            conn_->atom("_NET_WM_WINDOW_TYPE_UTILITY")};
      // Xlib expects format 32 data as an array of longs, even where long has 64 bits; Atom fits
      // that.
      XChangeProperty(dpy_, window, conn_->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(types), 2);
      // Borderless: no title bar or frame that would take clicks the body
      // lets through (Motif hints: flags = decorations, decorations = none).
      const long motif[5] = {2, 0, 0, 0, 0};
      const Atom motif_hints = conn_->atom("_MOTIF_WM_HINTS");
      XChangeProperty(dpy_, window, motif_hints, motif_hints, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(motif), 5);
      const Atom states[] = {conn_->atom("_NET_WM_STATE_ABOVE"), conn_->atom("_NET_WM_STATE_STICKY"),
                             conn_->atom("_NET_WM_STATE_SKIP_TASKBAR"),
                             conn_->atom("_NET_WM_STATE_SKIP_PAGER")};
      if (mapped) {
        // A managed window's state belongs to the window manager: ask it.
        send_to_root(window, conn_->atom("_NET_WM_STATE"),
                     {kNetWmStateAdd, static_cast<long>(states[0]), static_cast<long>(states[1]), 1});
        // A message has room for two states, so four states take two messages. The trailing 1
        // marks the sender as a normal application.
        send_to_root(window, conn_->atom("_NET_WM_STATE"),
                     {kNetWmStateAdd, static_cast<long>(states[2]), static_cast<long>(states[3]), 1});
        send_to_root(window, conn_->atom("_NET_WM_DESKTOP"), {static_cast<long>(kAllDesktops), 1, 0, 0});
      } else {
        // An unmapped window's properties are written directly, for the window manager to read
        // when the window is mapped. Replace drops any states listed before.
        XChangeProperty(dpy_, window, conn_->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 4);
        const unsigned long desktop = kAllDesktops;
        XChangeProperty(dpy_, window, conn_->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
      }
      // Setting a list of zero rectangles leaves an empty input region, so no click lands on the
      // window.
      XShapeCombineRectangles(dpy_, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    });
    if (error)
      return std::unexpected(
          TindlewickError::io("the pill window refused its chrome: " + x11::error_name(dpy_, *error)));
    return {};
  }

  // Both branches replace whatever region was set before, including the one from set_input_region.
  // A mask of None removes the client's region, which restores the default of the whole window.
  Result<void> set_ignores_mouse_events(std::uint64_t window, bool ignore) override {
    std::lock_guard lock(mutex_);
    const auto error = conn_->trap([&] {
      if (ignore)
        XShapeCombineRectangles(dpy_, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
      else
        XShapeCombineMask(dpy_, window, ShapeInput, 0, 0, None, ShapeSet);
    });
    if (error)
      return std::unexpected(
          TindlewickError::io("the pill window's input region: " + x11::error_name(dpy_, *error)));
    return {};
  }

  Result<void> set_input_region(std::uint64_t window, const HitRect& rect, double scale) override {
    if (!(scale > 0)) return std::unexpected(TindlewickError::io("the scale factor must be above 0"));
    // Points become whole pixels: at scale 1.25 the default rect gives x 37.5, rounded to 38, y
    // 10, width 300 and height 40. XRectangle has 16-bit fields, so the scaled values must fit
    // them.
    XRectangle region{static_cast<short>(std::lround(rect.x * scale)),
                      static_cast<short>(std::lround(rect.y * scale)),
                      static_cast<unsigned short>(std::lround(rect.width * scale)),
                      static_cast<unsigned short>(std::lround(rect.height * scale))};
    std::lock_guard lock(mutex_);
    const auto error = conn_->trap(
        [&] { XShapeCombineRectangles(dpy_, window, ShapeInput, 0, 0, &region, 1, ShapeSet, Unsorted); });
    if (error)
      return std::unexpected(
          TindlewickError::io("the pill window's input region: " + x11::error_name(dpy_, *error)));
    return {};
  }

  std::optional<bool> cursor_inside_pill(std::uint64_t window, const HitRect& rect, double scale) override {
    std::lock_guard lock(mutex_);
    const Window root = DefaultRootWindow(dpy_);
    int window_x = 0, window_y = 0, pointer_x = 0, pointer_y = 0, child_x = 0, child_y = 0;
    unsigned int mask = 0;
    Window child = None, pointer_root = None, pointer_child = None;
    Bool translated = False, queried = False;
    const auto error = conn_->trap([&] {
      // Translating the window's own origin to the root gives its true screen position even when a
      // window manager has put it inside a frame.
      translated = XTranslateCoordinates(dpy_, window, root, 0, 0, &window_x, &window_y, &child);
      queried = XQueryPointer(dpy_, root, &pointer_root, &pointer_child, &pointer_x, &pointer_y, &child_x,
                              &child_y, &mask);
    });
    // The scale is tested here, before the divisions below.
    if (error || !translated || !queried || !(scale > 0)) return std::nullopt;
    // Both positions are in root pixels; pointer_on_body scales the window's, so only the
    // pointer's is scaled here. With scale 2, a window at 200 and rect.x 30, the left edge is 130,
    // and a pointer at pixel 300 is at 150.
    return pointer_on_body(window_x, window_y, scale, rect, pointer_x / scale, pointer_y / scale);
  }

 private:
  // Call with the mutex held and outside a trap. A window that has gone raises an X error, which
  // the trap turns into false.
  bool attributes_of(std::uint64_t window, XWindowAttributes& attributes) {
    if (window == 0) return false;
    Status status = 0;
    const auto error = conn_->trap([&] { status = XGetWindowAttributes(dpy_, window, &attributes); });
    return !error && status != 0;
  }

  // No input hint, and no WM_TAKE_FOCUS protocol through which a window
  // manager could offer the focus anyway.
  void never_focus(Window window) {
    // Null means the window has no hints yet, and a zeroed set is used. Otherwise the existing
    // hints are edited, so that the other fields survive the write.
    XWMHints* hints = XGetWMHints(dpy_, window);
    XWMHints fresh{};
    XWMHints* target = hints != nullptr ? hints : &fresh;
    // Without this flag the input field is ignored.
    target->flags |= InputHint;
    target->input = False;
    XSetWMHints(dpy_, window, target);
    if (hints != nullptr) XFree(hints);

    Atom* protocols = nullptr;
    int count = 0;
    // Zero means the protocol list could not be read, so there is nothing to filter or free.
    if (XGetWMProtocols(dpy_, window, &protocols, &count) != 0) {
      const Atom take_focus = conn_->atom("WM_TAKE_FOCUS");
      std::vector<Atom> kept;
      for (int i = 0; i < count; ++i)
        if (protocols[i] != take_focus) kept.push_back(protocols[i]);
      // Written back only if WM_TAKE_FOCUS was removed; the remaining protocols keep their order.
      if (static_cast<int>(kept.size()) != count)
        XSetWMProtocols(dpy_, window, kept.data(), static_cast<int>(kept.size()));
      XFree(protocols);
    }
  }

  // Takes at most five values, the size of data.l; slots not given stay zero.
  void send_to_root(Window window, Atom type, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int i = 0;
    for (const long value : data) event.xclient.data.l[i++] = value;
    // A window manager selects these masks on the root window, which is how the request reaches
    // it.
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
  }

  std::mutex mutex_;  // one call at a time on the connection
  std::unique_ptr<x11::Connection> conn_;
  // Borrowed from conn_, which closes it.
  Display* dpy_;
};

}  // namespace

Result<std::unique_ptr<WindowChrome>> make_x11_window_chrome() {
  auto connection = TW_TRY(x11::Connection::open());
  int event_base, error_base;
  // Checked once here, so the methods can use shape requests without asking again.
  if (!XShapeQueryExtension(connection->display(), &event_base, &error_base))
    return std::unexpected(
        TindlewickError::io("the X server lacks the SHAPE extension, which the pill's click-through needs"));
  return std::make_unique<X11WindowChrome>(std::move(connection));
}

}  // namespace tindlewick::native
