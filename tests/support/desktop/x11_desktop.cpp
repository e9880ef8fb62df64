/*
 * Plays the parts of the desktop that a test needs around the program it tests: keyboard and
 * pointer input, questions to the window manager, another program that owns or reads the
 * clipboard, and a bare window. The short helpers share one X connection behind one mutex.
 * OtherClipboardApp has its own connection, served by a background thread and guarded by its own
 * mutex; PlainWindow and window_manager_caught_up() open their own as well, because they wait for
 * events. X errors are swallowed, so failures show in return values, and input helpers sync with
 * the server before they return.
 */
#include "support/desktop/x11_desktop.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// Xlib last: its macros clash with names in other headers.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
// clang-format on

namespace tindlewick::test_support::desktop {
namespace {

// Xlib's default handler ends the process. Windows of other programs can vanish between being
// listed and being queried, and with this handler such a query simply fails.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Throws when the display cannot be opened; otherwise the caller owns the connection. The error
// handler belongs to the whole process, so setting it again for each connection changes nothing.
Display* open_display() {
  XSetErrorHandler(&ignore_errors);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no X display for the desktop test helpers");
  return display;
}

// One connection for the short, stateless helpers.
Display* shared_display() {
  // Opened at first use and kept from then on. If opening throws, the static stays uninitialized
  // and the next call tries again. Callers hold shared_mutex() for as long as they use the
  // connection.
  static Display* display = open_display();
  return display;
}
// Not recursive: a helper that calls another locking helper must do so before it takes the lock
// itself, as press_key() and click_at() do, or it would block on itself.
std::mutex& shared_mutex() {
  static std::mutex m;
  return m;
}

// Entries larger than this go out piecewise by the INCR protocol, in chunks of this size. Exactly
// 65536 bytes still go in one piece.
constexpr std::size_t kIncrChunk = 64 * 1024;

}  // namespace

// Tries a real connection, since a DISPLAY that is set may point to no running server. Unlike
// open_display() it reports failure by its result.
bool display_available() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

// One window that acts both as clipboard owner and as reader. The thread answers requests whenever
// no public method holds the mutex; while one does, that method's own waiting loop answers them.
// The connection is declared first because the members after it are initialized from it.
struct OtherClipboardApp::Impl {
  Display* dpy = open_display();
  // Never mapped: it exists to own the selection and to receive properties and events.
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  Atom targets = XInternAtom(dpy, "TARGETS", False);
  Atom incr = XInternAtom(dpy, "INCR", False);
  // The property on our window into which other owners put their answers to read().
  Atom property = XInternAtom(dpy, "_TEST_READ", False);
  std::mutex mutex;  // guards everything below, and the connection
  std::vector<std::pair<std::string, std::string>> entries;
  bool silent = false;
  // Target names whose requests are counted but get no reply at all.
  std::vector<std::string> unanswered;
  std::map<std::string, int> served;
  // A piecewise transfer under way. It holds its own copy of the data, so a call to own() in the
  // middle does not change what the reader receives. `offset` is the first byte not yet sent.
  struct Send {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    std::size_t offset = 0;
  };
  std::vector<Send> sends;
  // Atomic because loop() reads it without holding the mutex.
  std::atomic<bool> stop{false};
  std::thread thread;

  Impl() {
    // now() and the piecewise part of read() wait for property changes on this window, and the
    // server reports those only if they were selected.
    XSelectInput(dpy, win, PropertyChangeMask);
    XSync(dpy, False);
    // Started last, when everything the thread uses is set up.
    thread = std::thread([this] { loop(); });
  }
  ~Impl() {
    // The thread must have ended before its window and connection go. It notices the flag within
    // about one 10 ms poll.
    stop = true;
    thread.join();
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
  }

  // The mutex is held while events are handled and released during the poll, which is when own(),
  // read() and the others get their turn.
  void loop() {
    while (!stop) {
      {
        std::lock_guard lock(mutex);
        // The queue is emptied before polling because Xlib may already have read events into
        // memory, and the socket would then show nothing to wait for.
        while (XPending(dpy) > 0) {
          XEvent event;
          XNextEvent(dpy, &event);
          handle(event);
        }
      }
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      ::poll(&fd, 1, 10);
    }
  }

  // Answers clipboard requests and moves piecewise transfers along. A reader deletes the property
  // once it has taken a chunk, and that deletion is the signal to write the next one.
  void handle(XEvent& event) {
    if (event.type == SelectionRequest) {
      serve(event.xselectionrequest);
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
      for (auto it = sends.begin(); it != sends.end(); ++it) {
        if (it->requestor != event.xproperty.window || it->property != event.xproperty.atom) continue;
        // For 150000 bytes the chunks are 65536, 65536, 18928 and then 0. The empty one tells the
        // reader that the data is complete, and only after it is the transfer dropped.
        const std::size_t n = std::min(kIncrChunk, it->data.size() - it->offset);
        XChangeProperty(dpy, it->requestor, it->property, it->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->data.data() + it->offset),
                        static_cast<int>(n));
        it->offset += n;
        // The erase invalidates the iterator, so the loop must be left right after it, as the
        // break below does.
        if (n == 0) sends.erase(it);
        XFlush(dpy);
        break;
      }
    }
  }

  void serve(const XSelectionRequestEvent& request) {
    // No reply at all, not even a refusal: the reader waits until its own timeout.
    if (silent) return;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None means "refused" and stays so unless one of the branches below has stored data.
    reply.property = None;
    // Old clients may name no property; by convention the target's atom then serves as the
    // property.
    const Atom property = request.property == None ? request.target : request.property;
    if (request.target == targets) {
      // TARGETS itself comes first, then the entries in the order they were given.
      std::vector<Atom> atoms{targets};
      for (const auto& [name, data] : entries) atoms.push_back(XInternAtom(dpy, name.c_str(), False));
      // Xlib takes 32-bit items as an array of longs, whatever the size of a long, and an Atom has
      // that size.
      XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
      reply.property = property;
    } else {
      char* name = XGetAtomName(dpy, request.target);
      const std::string target = name != nullptr ? name : "";
      if (name != nullptr) XFree(name);
      // Tested before the entries, so a target that is in both lists is offered in TARGETS but
      // gets no answer when it is asked for.
      if (std::ranges::find(unanswered, target) != unanswered.end()) {
        ++served[target];
        return;
      }
      for (const auto& [entry, data] : entries) {
        if (entry != target) continue;
        ++served[target];
        if (data.size() > kIncrChunk) {
          // Must be selected before the reader hears of the transfer. If its first deletion went
          // unseen, no chunk would ever be sent.
          XSelectInput(dpy, request.requestor, PropertyChangeMask);
          const long size = static_cast<long>(data.size());
          // The announcement carries the total size instead of data. The chunks follow from
          // handle() as the reader deletes the property.
          XChangeProperty(dpy, request.requestor, property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          sends.push_back({request.requestor, property, request.target, data, 0});
        } else {
          XChangeProperty(dpy, request.requestor, property, request.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
        }
        reply.property = property;
        break;
      }
    }
    // Sent after the property has been written, because the reader fetches it as soon as this
    // event arrives.
    XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy);
  }

  // A current server time: the stamp of a change to a property of our own
  // that nothing else touches.
  Time now() {
    const Atom stamp = XInternAtom(dpy, "_TEST_TIME", False);
    // Appending zero bytes leaves the property as it is, yet the server still reports a change
    // with its time. The caller must hold the mutex, or the background thread could take the
    // event. After two seconds without it, CurrentTime is the fallback.
    XChangeProperty(dpy, win, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (wait_event(PropertyNotify, event, deadline)) {
      if (event.xproperty.atom == stamp) return event.xproperty.time;
    }
    return CurrentTime;
  }

  // Waits for an event of `type` on our window, serving others meanwhile.
  bool wait_event(int type, XEvent& out, std::chrono::steady_clock::time_point deadline) {
    // The caller holds the mutex, so the background thread takes no events meanwhile. Events that
    // do not fit go to handle(), which keeps other programs served and lets this object read a
    // small entry it owns itself. The queue is emptied before the clock is checked, so an answer
    // that has already arrived counts even at the deadline.
    for (;;) {
      while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == type && event.xany.window == win) {
          out = event;
          return true;
        }
        handle(event);
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      ::poll(&fd, 1, 10);
    }
  }

  std::optional<std::pair<std::string, Atom>> take_property(int* format) {
    Atom type = None;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is in units of four bytes, so 1 << 24 allows 64 MiB. Passing True deletes the
    // property once it is read to its end, which in a piecewise transfer asks the owner for the
    // next chunk.
    if (XGetWindowProperty(dpy, win, property, 0, 1 << 24, True, AnyPropertyType, &type, format, &count,
                           &after, &data) != Success)
      return std::nullopt;
    // Xlib hands out 32-bit items as longs. With 8-byte longs, three atoms make 24 bytes;
    // targets() reads them back in the same layout.
    const std::size_t unit = *format == 32 ? sizeof(long) : 1;
    std::string bytes(reinterpret_cast<const char*>(data), data != nullptr ? count * unit : 0);
    if (data != nullptr) XFree(data);
    return std::pair{bytes, type};
  }

  // Asks the owner to convert the clipboard and collects the answer. One deadline covers the whole
  // transfer, chunks included. Refusal and timeout both give nothing.
  std::optional<std::string> read(Atom target, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Removes leftovers of an earlier read, so they cannot be taken for the new answer.
    XDeleteProperty(dpy, win, property);
    XConvertSelection(dpy, clipboard, target, property, win, CurrentTime);
    XEvent event;
    if (!wait_event(SelectionNotify, event, deadline) || event.xselection.property == None)
      return std::nullopt;
    int format = 0;
    auto first = take_property(&format);
    if (!first) return std::nullopt;
    // Any other type than INCR means that the property already held the complete data.
    if (first->second != incr) return first->first;
    std::string data;
    for (;;) {
      XEvent notify;
      // Our own reads delete the property and cause events as well; only a new value announces a
      // chunk.
      do {
        if (!wait_event(PropertyNotify, notify, deadline)) return std::nullopt;
      } while (notify.xproperty.atom != property || notify.xproperty.state != PropertyNewValue);
      auto chunk = take_property(&format);
      if (!chunk) return std::nullopt;
      // An empty chunk is the end mark, so data is returned only when the transfer is complete.
      if (chunk->first.empty()) return data;
      data += chunk->first;
    }
  }
};

OtherClipboardApp::OtherClipboardApp() : impl_(std::make_unique<Impl>()) {}
OtherClipboardApp::~OtherClipboardApp() = default;

void OtherClipboardApp::own(std::vector<std::pair<std::string, std::string>> entries,
                            std::vector<std::string> unanswered) {
  // Contents are replaced before ownership is taken, because now() can already serve requests
  // while it waits for its stamp. The counts behind served() carry on from before.
  std::lock_guard lock(impl_->mutex);
  impl_->entries = std::move(entries);
  impl_->unanswered = std::move(unanswered);
  impl_->silent = false;
  XSetSelectionOwner(impl_->dpy, impl_->clipboard, impl_->win, impl_->now());
  XSync(impl_->dpy, False);
}

void OtherClipboardApp::own_silently() {
  std::lock_guard lock(impl_->mutex);
  impl_->entries.clear();
  impl_->unanswered.clear();
  // From here on serve() ignores requests of every kind, TARGETS included, and does not count
  // them.
  impl_->silent = true;
  XSetSelectionOwner(impl_->dpy, impl_->clipboard, impl_->win, impl_->now());
  XSync(impl_->dpy, False);
}

void OtherClipboardApp::clear() {
  std::lock_guard lock(impl_->mutex);
  // Taking it first makes the release ours to give.
  XSetSelectionOwner(impl_->dpy, impl_->clipboard, impl_->win, impl_->now());
  // The server ignores an ownership change stamped earlier than the last one, so the release gets
  // a fresh stamp of its own.
  XSetSelectionOwner(impl_->dpy, impl_->clipboard, None, impl_->now());
  XSync(impl_->dpy, False);
}

std::optional<std::string> OtherClipboardApp::read(const std::string& target,
                                                   std::chrono::milliseconds timeout) {
  // The lock is held for the whole read, up to the timeout, so other calls on this object wait
  // that long.
  std::lock_guard lock(impl_->mutex);
  return impl_->read(XInternAtom(impl_->dpy, target.c_str(), False), timeout);
}

std::vector<std::string> OtherClipboardApp::targets() {
  std::lock_guard lock(impl_->mutex);
  // A refusal or timeout ends in the same empty list as an owner that offers nothing.
  auto list = impl_->read(impl_->targets, std::chrono::milliseconds(3000));
  std::vector<std::string> names;
  if (!list) return names;
  // take_property() stored the atoms as longs, hence the step of sizeof(long) and not of four
  // bytes.
  const auto* atoms = reinterpret_cast<const long*>(list->data());
  for (std::size_t i = 0; i < list->size() / sizeof(long); ++i) {
    char* name = XGetAtomName(impl_->dpy, static_cast<Atom>(atoms[i]));
    if (name != nullptr) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

// Counts requests for entries and for unanswered targets. TARGETS, refused targets and requests
// during own_silently() are not counted. An unknown name gives 0.
int OtherClipboardApp::served(const std::string& target) {
  std::lock_guard lock(impl_->mutex);
  return impl_->served[target];
}

std::vector<int> keys_down() {
  std::lock_guard lock(shared_mutex());
  char keys[32] = {};
  XQueryKeymap(shared_display(), keys);
  std::vector<int> down;
  // The map has one bit per keycode: code 38 is bit 6 of byte 4. X keycodes start at 8, so lower
  // bits are skipped.
  for (int code = 8; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) down.push_back(code);
  return down;
}

// The modifiers in effect: those held down together with latched and locked ones, so Num Lock
// shows here without its key being pressed.
unsigned modifier_state() {
  std::lock_guard lock(shared_mutex());
  XkbStateRec state{};
  XkbGetState(shared_display(), XkbUseCoreKbd, &state);
  return state.mods;
}

// Zero means that the name is unknown or that no key in the current layout produces it; real
// keycodes start at 8. It names the key but not whether Shift is needed.
int keycode_of(const std::string& keysym_name) {
  std::lock_guard lock(shared_mutex());
  const KeySym keysym = XStringToKeysym(keysym_name.c_str());
  return keysym == NoSymbol ? 0 : XKeysymToKeycode(shared_display(), keysym);
}

void press_key(const std::string& keysym_name, bool down) {
  // Looked up before the lock is taken, because keycode_of() takes the same lock.
  const int code = keycode_of(keysym_name);
  if (code == 0) throw std::runtime_error("no key for " + keysym_name);
  std::lock_guard lock(shared_mutex());
  XTestFakeKeyEvent(shared_display(), static_cast<unsigned>(code), down ? True : False, CurrentTime);
  XSync(shared_display(), False);
}

// Releases in reverse order, as a hand would: Control_L and c give Control down, c down, c up,
// Control up.
void press_combination(const std::vector<std::string>& keysym_names) {
  for (const auto& name : keysym_names) press_key(name, true);
  for (auto it = keysym_names.rbegin(); it != keysym_names.rend(); ++it) press_key(*it, false);
}

// Letters and digits are their own keysym names, punctuation has to be spelled out. A capital is
// typed as Shift_L with the small letter. Other characters throw, after those before them have
// been typed.
void type_text(std::string_view text) {
  for (const char c : text) {
    // The character tests from <cctype> take no negative values, which a plain char beyond ASCII
    // may have.
    const auto byte = static_cast<unsigned char>(c);
    if (std::islower(byte) || std::isdigit(byte))
      press_combination({std::string(1, c)});
    else if (std::isupper(byte))
      press_combination({"Shift_L", std::string(1, static_cast<char>(std::tolower(byte)))});
    else if (c == ' ')
      press_combination({"space"});
    else if (c == ',')
      press_combination({"comma"});
    else if (c == '.')
      press_combination({"period"});
    else if (c == '-')
      press_combination({"minus"});
    else
      throw std::runtime_error(std::string("type_text cannot type '") + c + "'");
  }
}

void set_num_lock(bool on) {
  const bool now = (modifier_state() & Mod2Mask) != 0;
  // The key toggles, so it is pressed only when the state differs from the one wanted.
  if (now == on) return;
  press_key("Num_Lock", true);
  press_key("Num_Lock", false);
}

std::uint64_t active_window() {
  std::lock_guard lock(shared_mutex());
  Display* dpy = shared_display();
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::uint64_t window = 0;
  // Zero comes back when the property is missing or does not hold exactly one window. The item is
  // read as a long, the form in which Xlib delivers 32-bit data.
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    window = *reinterpret_cast<const unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  return window;
}

// Sends a close request to the first listed window with exactly this title. True means that the
// request went out, not that the window has closed.
bool close_window_titled(std::string_view title) {
  std::lock_guard lock(shared_mutex());
  Display* dpy = shared_display();
  const Window root = DefaultRootWindow(dpy);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  // A property's items (8-bit text or 32-bit windows), empty when it is not there.
  const auto property = [&](Window window, const char* name, Atom type, int format) {
    Atom actual = None;
    int actual_format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1 << 16, False, type, &actual,
                           &actual_format, &count, &after, &data) == Success &&
        data != nullptr && actual_format == format) {
      for (unsigned long i = 0; i < count; ++i)
        items.push_back(format == 8 ? data[i] : reinterpret_cast<const unsigned long*>(data)[i]);
    }
    if (data != nullptr) XFree(data);
    return items;
  };
  for (const unsigned long window : property(root, "_NET_CLIENT_LIST", XA_WINDOW, 32)) {
    const auto name = property(window, "_NET_WM_NAME", utf8, 8);
    // Compares byte by byte over the full length. The cast matters for titles beyond ASCII, where
    // a signed char would be negative and never equal the stored byte.
    if (!std::ranges::equal(name, title,
                            [](unsigned long a, char b) { return a == static_cast<unsigned char>(b); }))
      continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // source: a pager, i.e. a direct request of the user
    // Sent to the root window with these masks, the event reaches the window manager, which is the
    // client listening for them there.
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(dpy, False);
    return true;
  }
  return false;
}

void move_pointer(int x, int y) {
  std::lock_guard lock(shared_mutex());
  // Screen -1 means the one the pointer is on.
  XTestFakeMotionEvent(shared_display(), -1, x, y, CurrentTime);
  XSync(shared_display(), False);
}

// Press and release are separate calls, so a caller can move the pointer in between and drag.
void press_button(unsigned button, bool down) {
  std::lock_guard lock(shared_mutex());
  XTestFakeButtonEvent(shared_display(), button, down ? True : False, CurrentTime);
  XSync(shared_display(), False);
}

void click_at(int x, int y, unsigned button) {
  // Moves first, because move_pointer() takes the lock itself. The press and release below share
  // one lock, so no other helper's input falls between them.
  move_pointer(x, y);
  std::lock_guard lock(shared_mutex());
  XTestFakeButtonEvent(shared_display(), button, True, CurrentTime);
  XTestFakeButtonEvent(shared_display(), button, False, CurrentTime);
  XSync(shared_display(), False);
}

// Gives the area in which the window together with its frame takes pointer input, in the
// coordinates of `window` itself. Empty when a query fails or the region has no rectangles.
std::vector<WindowRect> frame_input_region(std::uint64_t window) {
  std::lock_guard lock(shared_mutex());
  Display* dpy = shared_display();
  const Window root = DefaultRootWindow(dpy);
  Window top = window;
  for (;;) {
    Window root_of = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, top, &root_of, &parent, &children, &count) == 0) return {};
    if (children != nullptr) XFree(children);
    // Climbs until the parent is the root. Under a window manager that wraps windows this ends at
    // the frame; otherwise at the window itself.
    if (parent == root || parent == None) break;
    top = parent;
  }
  int dx = 0, dy = 0;
  Window child = None;
  // Finds where the frame's corner lies as seen from the window. If the window sits 10 right and
  // 40 down in its frame, dx is -10 and dy is -40, and a rectangle at the frame's corner is
  // reported at (-10, -40).
  if (XTranslateCoordinates(dpy, top, window, 0, 0, &dx, &dy, &child) == 0) return {};
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy, top, ShapeInput, &count, &ordering);
  std::vector<WindowRect> region;
  for (int i = 0; i < count; ++i)
    region.push_back({rects[i].x + dx, rects[i].y + dy, rects[i].width, rects[i].height});
  if (rects != nullptr) XFree(rects);
  return region;
}

std::optional<std::pair<int, int>> window_origin(std::uint64_t window) {
  std::lock_guard lock(shared_mutex());
  Display* dpy = shared_display();
  int x = 0, y = 0;
  Window child = None;
  // Translating the window's own corner to the root gives the right place however deep it is
  // nested in frames. A window that no longer exists gives nothing.
  if (XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child) == 0)
    return std::nullopt;
  return std::pair{x, y};
}

// The first window in the window manager's list with exactly this title, or 0 when there is none.
std::uint64_t client_window(const std::string& title) {
  std::lock_guard lock(shared_mutex());
  Display* dpy = shared_display();
  // `length` counts units of four bytes: 256 allows titles of up to 1024 bytes, and 1024 allows as
  // many windows. A property that is not there gives an empty string.
  const auto property = [&](Window w, const char* name, Atom type, unsigned long length) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, static_cast<long>(length), False, type,
                           &actual, &format, &count, &after, &data) == Success &&
        data != nullptr)
      bytes.assign(reinterpret_cast<const char*>(data),
                   count * static_cast<unsigned long>(format == 32 ? sizeof(long) : format / 8));
    if (data != nullptr) XFree(data);
    return bytes;
  };
  const std::string list = property(DefaultRootWindow(dpy), "_NET_CLIENT_LIST", XA_WINDOW, 1024);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  for (std::size_t at = 0; at + sizeof(long) <= list.size(); at += sizeof(long)) {
    unsigned long w = 0;
    // Copied out because the string's bytes carry no promise of being aligned for a long.
    std::memcpy(&w, list.data() + at, sizeof w);
    if (property(w, "_NET_WM_NAME", utf8, 256) == title) return w;
  }
  return 0;
}

bool window_manager_caught_up(std::chrono::milliseconds timeout) {
  // The request: the frame extents of a window not yet mapped, which the
  // window manager answers by setting a property on it. A connection of our
  // own, as the answer is waited for. Asked twice: what the window manager
  // did while catching up to the first request can come back to it as events
  // (the focus it set comes back as FocusIn, and only then is the active
  // window named), and those come before the second.
  Display* dpy = open_display();
  const Window root = DefaultRootWindow(dpy);
  const Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
  // Selected before the first request goes out, so that the answer cannot be missed.
  XSelectInput(dpy, probe, PropertyChangeMask);
  const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
  // One deadline for both rounds. If the first is not answered in time, the second is not started
  // and the result is false, as it is with no window manager running.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool answered = true;
  for (int round = 0; round < 2 && answered; ++round) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(dpy);
    answered = false;
    while (!answered) {
      while (!answered && XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        // The server reports a property change even when the new value equals the old, so the
        // second round gets its own event.
        answered = event.type == PropertyNotify && event.xproperty.window == probe &&
                   event.xproperty.atom == extents;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The clock is checked only after the queue has been emptied, so an answer already received
      // is not lost to the deadline.
      if (answered || left.count() <= 0) break;
      pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }
  XDestroyWindow(dpy, probe);
  XCloseDisplay(dpy);
  return answered;
}

// A connection for each window, so that its events stay out of the shared connection's queue.
struct PlainWindow::Impl {
  Display* dpy = open_display();
  Window win = None;
};

PlainWindow::PlainWindow(int x, int y, int width, int height, bool map, bool accepts_focus)
    : impl_(std::make_unique<Impl>()) {
  Display* dpy = impl_->dpy;
  impl_->win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0xFFFFFF);
  XSizeHints hints{};
  // Marks the position as asked for; without these flags window managers commonly choose a place
  // themselves.
  hints.flags = PPosition | USPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(dpy, impl_->win, &hints);
  XWMHints wm_hints{};
  wm_hints.flags = InputHint;
  // Tells the window manager whether the window wants the keyboard focus.
  wm_hints.input = accepts_focus ? True : False;
  XSetWMHints(dpy, impl_->win, &wm_hints);
  // map() waits for MapNotify, which is delivered only if selected before the window is mapped.
  XSelectInput(dpy, impl_->win, StructureNotifyMask);
  XSync(dpy, False);
  // The parameter `map` hides the method of that name, hence `this->`.
  if (map) this->map();
}

PlainWindow::~PlainWindow() {
  XDestroyWindow(impl_->dpy, impl_->win);
  XCloseDisplay(impl_->dpy);
}

std::uint64_t PlainWindow::id() const { return impl_->win; }

void PlainWindow::map() {
  XMapWindow(impl_->dpy, impl_->win);
  XSync(impl_->dpy, False);
  // Until the window manager has put it on screen.
  XEvent event;
  // Up to 300 checks 10 ms apart, about three seconds. After that it returns without an error,
  // whether or not the window has been mapped.
  for (int i = 0; i < 300; ++i) {
    if (XCheckTypedWindowEvent(impl_->dpy, impl_->win, MapNotify, &event)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::pair<int, int> PlainWindow::position() const {
  int x = 0, y = 0;
  Window child = None;
  // Relative to the root, so the result is the place on the screen even when a window manager has
  // put the window inside a frame.
  XTranslateCoordinates(impl_->dpy, impl_->win, DefaultRootWindow(impl_->dpy), 0, 0, &x, &y, &child);
  return {x, y};
}

}  // namespace tindlewick::test_support::desktop
