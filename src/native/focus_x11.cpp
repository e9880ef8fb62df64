// The active window, its process and class, and raising it again.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/clock.h"
#include "core/logging.h"
#include "native/focus.h"
#include "native/x11_connection.h"

// Xlib last: its macros (None, Always, Status, Success) clash with names in our headers.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
// clang-format on

namespace tindlewick::native {
namespace {

TW_LOGGER("tindlewick_lib::native::focus");

// The executable's base name of a process, from /proc; the kernel's command
// name (cut to 15 characters) when the executable cannot be read.
std::optional<std::string> executable_name(std::int32_t pid) {
  // With the error_code overload, a vanished process or an unreadable link is reported here
  // instead of thrown, which leads on to the comm fallback.
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (!error) {
    auto name = exe.filename().string();
    // A replaced executable reads as "name (deleted)".
    if (const auto cut = name.find(" (deleted)"); cut != std::string::npos) name.resize(cut);
    if (!name.empty()) return name;
  }
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (comm && std::getline(comm, name) && !name.empty()) return name;
  return std::nullopt;
}

// Signal 0 delivers nothing and only probes. EPERM means the process exists but belongs to someone
// else, so only ESRCH counts as gone. An unknown pid (0) is not reported as gone, nor is a
// negative one, which kill would take for a process group.
bool process_gone(std::int32_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

class X11Focus final : public DesktopFocus {
 public:
  // dpy_ is borrowed from conn_, so conn_ must stay declared before it: members are initialised in
  // declaration order.
  X11Focus(std::unique_ptr<x11::Connection> connection, Clock& clock)
      : conn_(std::move(connection)), dpy_(conn_->display()), clock_(clock) {
    int event_base, error_base;
    // Without the X-Resource extension, pid_of relies on _NET_WM_PID alone.
    xres_ = XResQueryExtension(dpy_, &event_base, &error_base) != 0;
    net_active_window_ = conn_->atom("_NET_ACTIVE_WINDOW");
    net_wm_pid_ = conn_->atom("_NET_WM_PID");
    net_client_list_ = conn_->atom("_NET_CLIENT_LIST");
    wm_state_ = conn_->atom("WM_STATE");
  }

  std::optional<FrontmostApp> frontmost_app() override {
    std::lock_guard lock(mutex_);
    const Window window = active_window();
    if (window == None) return std::nullopt;
    // An unknown process or class does not discard the window: the answer then carries pid 0 or an
    // empty bundle_id beside a usable window id.
    return FrontmostApp{pid_of(window), class_of(window), window};
  }

  std::optional<AppIdentity> app_identity(std::int32_t pid) override {
    if (pid <= 0 || process_gone(pid)) return std::nullopt;
    AppIdentity identity;
    identity.display_name = executable_name(pid);
    std::lock_guard lock(mutex_);
    // Windows without a class are passed over, so a later window of the same process can still
    // supply the id; if none does, bundle_id stays absent.
    for (const Window window : client_windows()) {
      if (pid_of(window) != pid) continue;
      auto cls = class_of(window);
      if (!cls.empty()) {
        identity.bundle_id = std::move(cls);
        break;
      }
    }
    return identity;
  }

  // Sends the polite request once, then polls. is_front locks mutex_ itself and the mutex is not
  // recursive, so every lock taken here must end before the next is_front call, and before the
  // sleep.
  ActivateOutcome activate_app(std::int32_t pid, std::uint64_t window_id,
                               std::chrono::milliseconds limit) override {
    if (is_front(pid, window_id)) return ActivateOutcome::Front;
    Window window = window_id;
    {
      std::lock_guard lock(mutex_);
      // Without a window id, the first listed window of the process is the one raised, while
      // is_front still accepts any window of that pid.
      if (window == None) window = window_of(pid);
      if (window == None || process_gone(pid) || !exists(window)) return ActivateOutcome::Gone;
      request_activation(window);
    }
    const auto t0 = clock_.now();
    bool direct_tried = false;
    for (;;) {
      if (is_front(pid, window_id)) return ActivateOutcome::Front;
      const auto elapsed = clock_.now() - t0;
      // If the requests took no time, polls would fall at 0, 15, 30 ms and so on, so the direct
      // attempt would come at 105 ms. A limit of 50 ms would end the wait at 60 ms, before that
      // attempt.
      if (!direct_tried && elapsed >= kActivateDirectAfter) {
        direct_tried = true;
        std::lock_guard lock(mutex_);
        // The window may have been destroyed while the loop slept.
        if (!exists(window)) return ActivateOutcome::Gone;
        // Focusing a window that is not viewable is an X error (BadMatch); trapped, it is only
        // logged and the polling goes on.
        const auto error = conn_->trap([&] {
          XRaiseWindow(dpy_, window);
          XSetInputFocus(dpy_, window, RevertToParent, CurrentTime);
        });
        if (error) log().warn("[Focus] raising and focusing the window was refused for pid {}", pid);
      }
      if (elapsed >= limit) return ActivateOutcome::NotFront;
      clock_.sleep_for(kActivatePoll);
    }
  }

 private:
  // Takes mutex_ itself, whereas the helpers below expect the caller to hold it. With a window id
  // the pid is ignored, so another window of the same process in front does not count.
  bool is_front(std::int32_t pid, std::uint64_t window_id) {
    std::lock_guard lock(mutex_);
    const Window active = active_window();
    if (active == None) return false;
    if (window_id != 0) return active == window_id;
    return pid > 0 && pid_of(active) == pid;
  }

  // The polite EWMH request, as a pager would send it.
  void request_activation(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = net_active_window_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager, on the user's behalf
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    conn_->trap([&] {
      // An iconified window is unmapped and cannot take the focus, so it is mapped as well as
      // raised.
      XMapRaised(dpy_, window);
      // The message goes to the root window with the substructure masks, because that is where a
      // window manager listens for such requests.
      XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
    });
  }

  // The attributes themselves are not used: a destroyed window makes the request fail, and that
  // failure is the answer.
  bool exists(Window window) {
    XWindowAttributes attributes;
    Status status = 0;
    const auto error = conn_->trap([&] { status = XGetWindowAttributes(dpy_, window, &attributes); });
    return !error && status != 0;
  }

  // Reads a property of 32-bit items (windows, cardinals).
  std::vector<unsigned long> read_longs(Window window, Atom property, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const auto error = conn_->trap([&] {
      // The length counts 32-bit units, so up to 4096 items are read.
      if (XGetWindowProperty(dpy_, window, property, 0, 4096, False, type, &actual, &format, &count, &after,
                             &data) != Success)
        data = nullptr;
    });
    // Xlib returns format 32 data as an array of long, 8 bytes each on 64-bit Linux, hence the
    // cast. A missing property or one of another type gives an empty result.
    if (!error && data != nullptr && format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      out.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  Window active_window() {
    const auto active = read_longs(DefaultRootWindow(dpy_), net_active_window_, XA_WINDOW);
    if (!active.empty() && active.front() != None) return active.front();
    // No window manager publishing it: the focus window's top-level window.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    // PointerRoot means that the focus follows the pointer, so it names no particular window.
    if (focus == None || focus == PointerRoot) return None;
    return top_level(focus);
  }

  // Climbs from the focus window, which may be an inner one, to the first ancestor carrying
  // WM_STATE, the mark window managers put on client windows. With root > frame > client > inner
  // this gives the client, not the frame; if no window on the way has the mark, the child of the
  // root is taken. The climb is capped at 64 steps.
  Window top_level(Window window) {
    const Window root = DefaultRootWindow(dpy_);
    for (int depth = 0; depth < 64 && window != None && window != root; ++depth) {
      if (!read_longs(window, wm_state_, wm_state_).empty()) return window;
      Window parent = None;
      Window found_root = None;
      Window* children = nullptr;
      unsigned int count = 0;
      Status status = 0;
      const auto error =
          conn_->trap([&] { status = XQueryTree(dpy_, window, &found_root, &parent, &children, &count); });
      // Xlib allocates the child list even though only the parent is wanted.
      if (children != nullptr) XFree(children);
      if (error || status == 0) return None;
      if (parent == root) return window;
      window = parent;
    }
    return window == root ? None : window;
  }

  // The X-Resource answer comes from the server, while _NET_WM_PID is whatever the client wrote,
  // so the property is only the fallback. The result is 0 when neither knows.
  std::int32_t pid_of(Window window) {
    if (xres_) {
      XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
      long count = 0;
      XResClientIdValue* values = nullptr;
      std::int32_t pid = 0;
      const auto error = conn_->trap([&] {
        if (XResQueryClientIds(dpy_, 1, &spec, &count, &values) != Success) values = nullptr;
      });
      if (!error && values != nullptr) {
        // XResGetClientPid gives -1 for an entry that holds no pid, so the search goes on until a
        // positive one.
        for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
      }
      if (values != nullptr) XResClientIdsDestroy(count, values);
      if (pid > 0) return pid;
    }
    const auto pid = read_longs(window, net_wm_pid_, XA_CARDINAL);
    return pid.empty() ? 0 : static_cast<std::int32_t>(pid.front());
  }

  std::string class_of(Window window) {
    XClassHint hint{nullptr, nullptr};
    Status status = 0;
    const auto error = conn_->trap([&] { status = XGetClassHint(dpy_, window, &hint); });
    std::string out;
    if (!error && status != 0) {
      // WM_CLASS holds an instance name and a class name; the instance name stands in only when
      // the class is missing or empty.
      if (hint.res_class != nullptr && *hint.res_class != '\0')
        out = hint.res_class;
      else if (hint.res_name != nullptr)
        out = hint.res_name;
    }
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return out;
  }

  // Empty when no window manager publishes the list; window_of then finds nothing and app_identity
  // reports no bundle id.
  std::vector<unsigned long> client_windows() {
    return read_longs(DefaultRootWindow(dpy_), net_client_list_, XA_WINDOW);
  }

  Window window_of(std::int32_t pid) {
    // pid_of answers 0 for a window of unknown process, so a search for pid 0 would wrongly match
    // such a window.
    if (pid <= 0) return None;
    for (const Window window : client_windows()) {
      if (pid_of(window) == pid) return window;
    }
    return None;
  }

  std::mutex mutex_;  // one X request at a time; never held across a sleep
  std::unique_ptr<x11::Connection> conn_;
  Display* dpy_;
  Clock& clock_;
  bool xres_ = false;
  Atom net_active_window_ = None, net_wm_pid_ = None, net_client_list_ = None, wm_state_ = None;
};

}  // namespace

Result<std::unique_ptr<DesktopFocus>> make_x11_focus(Clock& clock) {
  auto connection = TW_TRY(x11::Connection::open());
  return std::make_unique<X11Focus>(std::move(connection), clock);
}

}  // namespace tindlewick::native
