// Global shortcuts through XGrabKey on the root window.

#include "hotkeys/global_shortcut_x11.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "core/thread_guard.h"
#include "native/x11_connection.h"

// Xlib last: its macros (None, Always, Status, Success) clash with names in our headers.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
// clang-format on

namespace tindlewick::hotkeys {
namespace {

using namespace std::chrono_literals;

TW_LOGGER("tindlewick_lib::hotkeys");

// The longest a caller waits for the service thread to run its job.
constexpr auto kCallBound = 5s;
// The wait between two looks at the key state while a hotkey is down; a release is noticed about
// this late.
constexpr int kReleasePollMs = 10;
// The X protocol's BadAccess code, the answer to a grab that another client already holds.
constexpr int kBadAccess = 10;

// Maps a Key to the X keysym it stands for, or NoSymbol when there is none. The ranges are
// computed by offset, so Key must keep letters, digits, function keys and numpad digits each in
// unbroken order: C is two after A and gives XK_a + 2, which is XK_c.
KeySym keysym_of(Key key) {
  using enum Key;
  const auto k = static_cast<int>(key);
  if (key >= A && key <= Z) return XK_a + (k - static_cast<int>(A));
  if (key >= Digit0 && key <= Digit9) return XK_0 + (k - static_cast<int>(Digit0));
  if (key >= F1 && key <= F24) return XK_F1 + (k - static_cast<int>(F1));
  if (key >= Numpad0 && key <= Numpad9) return XK_KP_0 + (k - static_cast<int>(Numpad0));
  switch (key) {
    case Backquote:
      return XK_grave;
    case Backslash:
      return XK_backslash;
    case BracketLeft:
      return XK_bracketleft;
    case BracketRight:
      return XK_bracketright;
    case Comma:
      return XK_comma;
    case Equal:
      return XK_equal;
    case Minus:
      return XK_minus;
    case Period:
      return XK_period;
    case Quote:
      return XK_apostrophe;
    case Semicolon:
      return XK_semicolon;
    case Slash:
      return XK_slash;
    case Space:
      return XK_space;
    case Enter:
      return XK_Return;
    case Tab:
      return XK_Tab;
    case Backspace:
      return XK_BackSpace;
    case Delete:
      return XK_Delete;
    case Insert:
      return XK_Insert;
    case Home:
      return XK_Home;
    case End:
      return XK_End;
    case PageUp:
      return XK_Page_Up;
    case PageDown:
      return XK_Page_Down;
    case CapsLock:
      return XK_Caps_Lock;
    case PrintScreen:
      return XK_Print;
    case ScrollLock:
      return XK_Scroll_Lock;
    case Pause:
      return XK_Pause;
    case Escape:
      return XK_Escape;
    case ArrowUp:
      return XK_Up;
    case ArrowDown:
      return XK_Down;
    case ArrowLeft:
      return XK_Left;
    case ArrowRight:
      return XK_Right;
    case NumLock:
      return XK_Num_Lock;
    case NumpadAdd:
      return XK_KP_Add;
    case NumpadSubtract:
      return XK_KP_Subtract;
    case NumpadMultiply:
      return XK_KP_Multiply;
    case NumpadDivide:
      return XK_KP_Divide;
    case NumpadDecimal:
      return XK_KP_Decimal;
    case NumpadEnter:
      return XK_KP_Enter;
    case NumpadEqual:
      return XK_KP_Equal;
    case AudioVolumeUp:
      return XF86XK_AudioRaiseVolume;
    case AudioVolumeDown:
      return XF86XK_AudioLowerVolume;
    case AudioVolumeMute:
      return XF86XK_AudioMute;
    // X11 has one Play key; MediaPlay and MediaPlayPause both name it.
    case MediaPlay:
      return XF86XK_AudioPlay;
    case MediaPlayPause:
      return XF86XK_AudioPlay;
    case MediaPause:
      return XF86XK_AudioPause;
    case MediaStop:
      return XF86XK_AudioStop;
    case MediaTrackNext:
      return XF86XK_AudioNext;
    case MediaTrackPrevious:
      return XF86XK_AudioPrev;
    default:
      return NoSymbol;
  }
}

// Modifier bits of this server's keyboard map.
struct ModifierBits {
  unsigned alt = 0;
  unsigned super = 0;
  unsigned num_lock = 0;
  unsigned scroll_lock = 0;
  // Locks that must not decide whether a hotkey matches. A bit left at 0 adds nothing; Caps Lock
  // has a fixed bit in X, so it needs no lookup.
  unsigned ignored() const { return LockMask | num_lock | scroll_lock; }
};

// One grab: a key code with exactly these modifiers (lock variants added
// when grabbing).
struct Grab {
  KeyCode code;
  unsigned mods;
  bool operator==(const Grab&) const = default;
};

// `grabs` can be empty after a keyboard map change left the combination without a usable key; it
// still counts as registered.
struct Registration {
  Combination combination;
  std::vector<Grab> grabs;
};

// One thread owns the X connection once install has set it up. register_shortcut and
// unregister_shortcut queue a job for that thread and wait for its answer, so the X calls, bits_
// and held_ need no lock. registry_ has one because is_registered reads it on the caller's thread.
// Presses arrive as X events, while releases are found by polling the key state.
class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  ~X11GlobalShortcuts() override {
    if (!thread_.joinable()) return;
    // Set before the wake-up, or the thread could wake, find nothing to do and sleep again. The
    // pipe is closed only after the join because the thread polls it until then.
    stop_.store(true);
    wake();
    thread_.join();
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }

  std::expected<void, ShortcutError> install(ShortcutHandler handler) override {
    if (thread_.joinable())
      return std::unexpected(ShortcutError{"the shortcut service is already installed"});
    auto connection = native::x11::Connection::open();
    if (!connection) return std::unexpected(ShortcutError{connection.error().message()});
    conn_ = std::move(*connection);
    dpy_ = conn_->display();
    handler_ = std::move(handler);
    // With detectable auto-repeat a held key sends presses without releases in between. If the
    // server lacks it, on_key_press still drops repeats, because the key is already in held_.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    if (!supported)
      log().warn("[Hotkeys] the X server cannot report auto-repeat; repeats are filtered by key state");
    bits_ = modifier_bits();
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
      return std::unexpected(ShortcutError{"cannot make a wake-up pipe"});
    XSync(dpy_, False);
    // Started last: the thread reads the connection, the handler, bits_ and the pipe without a
    // lock, so they must be complete by now.
    thread_ = std::thread([this] { run_guarded("hotkey thread", [this] { thread_main(); }); });
    return {};
  }

  std::expected<void, ShortcutError> register_shortcut(const Combination& combination) override {
    // The combination is captured by value because the job can outlive a caller that stopped
    // waiting.
    return call([this, combination] { return register_here(combination); });
  }

  std::expected<void, ShortcutError> unregister_shortcut(const Combination& combination) override {
    return call([this, combination]() -> std::expected<void, ShortcutError> {
      const auto id = shortcut_id(combination);
      Registration registration;
      {
        // The lock covers only the removal, so is_registered does not wait while ungrab talks to
        // the X server.
        std::lock_guard lock(registry_mutex_);
        auto it = registry_.find(id);
        if (it == registry_.end()) return std::unexpected(ShortcutError{kShortcutNotRegistered});
        registration = std::move(it->second);
        registry_.erase(it);
      }
      ungrab(registration.grabs);
      // Forgets a key that is still down, so poll_releases reports no release for an id that is no
      // longer registered.
      std::erase_if(held_, [&](const Held& h) { return h.id == id; });
      return {};
    });
  }

  bool is_registered(const Combination& combination) const override {
    std::lock_guard lock(registry_mutex_);
    return registry_.contains(shortcut_id(combination));
  }

 private:
  // A hotkey that is down: the code is what poll_releases looks up, the id is what the handler
  // gets when the key goes up.
  struct Held {
    ShortcutId id;
    KeyCode code;
  };

  // Runs `job` on the service thread and returns its result; an exception from the job is rethrown
  // here by get(). Not to be used from the shortcut handler, which runs on that same thread: it
  // would wait for itself until the bound runs out.
  std::expected<void, ShortcutError> call(std::function<std::expected<void, ShortcutError>()> job) {
    if (!thread_.joinable() || stop_.load())
      return std::unexpected(ShortcutError{"the shortcut service is not installed"});
    // std::function needs a copyable callable and packaged_task can only be moved, hence the
    // shared pointer. It also keeps the task alive for the thread after the caller has left.
    auto task = std::make_shared<std::packaged_task<std::expected<void, ShortcutError>()>>(std::move(job));
    auto result = task->get_future();
    {
      std::lock_guard lock(queue_mutex_);
      queue_.emplace_back([task] { (*task)(); });
    }
    wake();
    // Only the wait is bounded; a job already queued is not withdrawn.
    if (result.wait_for(kCallBound) != std::future_status::ready)
      return std::unexpected(ShortcutError{"the shortcut service did not answer"});
    return result.get();
  }

  void wake() {
    if (wake_[1] < 0) return;
    const char byte = 1;
    // The result can be ignored: when the pipe is full, the bytes already in it wake the thread
    // anyway.
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  }

  // Finds which of Mod1 to Mod5 carry Alt, Super, Num Lock and Scroll Lock, since X leaves that to
  // the keyboard map. If the map cannot be read the bits stay 0, and grabs_for then refuses
  // combinations with Alt or Super.
  ModifierBits modifier_bits() {
    ModifierBits bits;
    XModifierKeymap* modmap = XGetModifierMapping(dpy_);
    if (modmap == nullptr) return bits;
    // Rows 0 to 2 are Shift, Lock and Control, which have fixed masks. Row 3 is Mod1, and 1 << 3
    // is its mask, 8.
    for (int mod = 3; mod < 8; ++mod) {
      for (int i = 0; i < modmap->max_keypermod; ++i) {
        // The map is one flat array with max_keypermod slots for each modifier; code 0 marks an
        // unused slot.
        const KeyCode code = modmap->modifiermap[mod * modmap->max_keypermod + i];
        if (code == 0) continue;
        const KeySym keysym = XkbKeycodeToKeysym(dpy_, code, 0, 0);
        const unsigned bit = 1u << mod;
        if (keysym == XK_Alt_L || keysym == XK_Alt_R || keysym == XK_Meta_L) bits.alt |= bit;
        if (keysym == XK_Super_L || keysym == XK_Super_R) bits.super |= bit;
        if (keysym == XK_Num_Lock) bits.num_lock |= bit;
        if (keysym == XK_Scroll_Lock) bits.scroll_lock |= bit;
      }
    }
    XFreeModifiermap(modmap);
    return bits;
  }

  // The grabs a combination needs on the current keyboard map, or why none.
  std::expected<std::vector<Grab>, ShortcutError> grabs_for(const Combination& combination) {
    const KeySym wanted = keysym_of(combination.key);
    unsigned mods = 0;
    if (combination.has(Modifier::Shift)) mods |= ShiftMask;
    if (combination.has(Modifier::Control)) mods |= ControlMask;
    // Option stands for Alt and Command for Super here. A missing modifier is an error, because
    // grabbing without it would take the bare key or a different combination.
    if (combination.has(Modifier::Option)) {
      if (bits_.alt == 0) return std::unexpected(ShortcutError{"the keyboard has no Alt modifier"});
      mods |= bits_.alt;
    }
    if (combination.has(Modifier::Command)) {
      if (bits_.super == 0) return std::unexpected(ShortcutError{"the keyboard has no Super modifier"});
      mods |= bits_.super;
    }
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    // A letter matches in either case, so XK_a also finds a key whose symbol is listed as A.
    XConvertCase(wanted, &lower, &upper);
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(dpy_, &min_code, &max_code);
    std::vector<Grab> grabs;
    // Several keys may type the same symbol, so the whole code range is searched and each match
    // gets its own grab.
    for (int code = min_code; code <= max_code; ++code) {
      bool types_it = false;
      // Looks through up to four layouts, plain and shifted, so a letter is found even when it is
      // only on the second layout. The flag ends both loops, which keeps a key from being added
      // twice.
      for (int group = 0; group < 4 && !types_it; ++group) {
        for (int level = 0; level < 2 && !types_it; ++level) {
          const KeySym keysym = XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(code), group, level);
          // The NoSymbol test matters for a Key that keysym_of does not know: without it, empty
          // positions would match and unrelated keys would be grabbed.
          types_it = keysym != NoSymbol && (keysym == wanted || keysym == lower || keysym == upper);
        }
      }
      if (types_it) grabs.push_back(Grab{static_cast<KeyCode>(code), mods});
    }
    if (grabs.empty()) {
      const char* name = XKeysymToString(wanted);
      return std::unexpected(ShortcutError{
          fmt::format("no key of this keyboard types {}", name != nullptr ? name : "that key")});
    }
    return grabs;
  }

  // Every lock-modifier variant of `mods`.
  std::vector<unsigned> variants(unsigned mods) const {
    // X matches modifiers exactly, so a hotkey grabbed without Num Lock would be dead while Num
    // Lock is on. Each lock bit doubles the list: Control (4) with Caps Lock (2) and Num Lock (16)
    // gives 4, 6, 20 and 22.
    std::vector<unsigned> locks{0};
    for (const unsigned bit : {static_cast<unsigned>(LockMask), bits_.num_lock, bits_.scroll_lock}) {
      if (bit == 0) continue;
      // The size is taken before the loop because the loop itself appends to the list.
      const auto n = locks.size();
      for (std::size_t i = 0; i < n; ++i) locks.push_back(locks[i] | bit);
    }
    for (auto& l : locks) l |= mods;
    return locks;
  }

  // Grabs all variants; on any error undoes them and returns the error.
  std::optional<native::x11::XError> grab(const std::vector<Grab>& grabs) {
    const Window root = DefaultRootWindow(dpy_);
    auto error = conn_->trap([&] {
      for (const auto& g : grabs)
        for (const unsigned mods : variants(g.mods))
          XGrabKey(dpy_, g.code, mods, root, False, GrabModeAsync, GrabModeAsync);
    });
    // Some variants may have succeeded before one was refused; releasing them leaves no
    // half-working hotkey.
    if (error) ungrab(grabs);
    return error;
  }

  void ungrab(const std::vector<Grab>& grabs) {
    const Window root = DefaultRootWindow(dpy_);
    conn_->trap([&] {
      for (const auto& g : grabs)
        for (const unsigned mods : variants(g.mods)) XUngrabKey(dpy_, g.code, mods, root);
    });
  }

  // Runs on the service thread, the only one that changes registry_, so what the checks find still
  // holds when the entry is stored. is_registered takes the lock itself and must be called without
  // it.
  std::expected<void, ShortcutError> register_here(const Combination& combination) {
    const auto id = shortcut_id(combination);
    if (is_registered(combination)) return std::unexpected(ShortcutError{kShortcutAlreadyRegistered});
    auto grabs = grabs_for(combination);
    if (!grabs) return std::unexpected(grabs.error());
    {
      std::lock_guard lock(registry_mutex_);
      // Different combinations can end on one key, as MediaPlay and MediaPlayPause do. The X
      // server would not object to a second grab by the same client, and releasing one hotkey
      // would then silence the other, so the clash is refused here.
      for (const auto& [other_id, other] : registry_) {
        for (const auto& g : other.grabs) {
          if (std::ranges::find(*grabs, g) != grabs->end())
            return std::unexpected(ShortcutError{
                "the key combination is the same key as one already registered on this keyboard"});
        }
      }
    }
    if (auto error = grab(*grabs)) {
      if (error->error_code == kBadAccess) return std::unexpected(ShortcutError{kShortcutHeldElsewhere});
      return std::unexpected(
          ShortcutError{"the X server refused the key grab: " + native::x11::error_name(dpy_, *error)});
    }
    std::lock_guard lock(registry_mutex_);
    // Stored only after the grab succeeded, so a failed registration leaves no entry.
    registry_[id] = Registration{combination, std::move(*grabs)};
    return {};
  }

  // After a keyboard map change: grabs whose key codes moved are renewed.
  void regrab_all() {
    // The modifier bits come first, because grabs_for and variants build on them.
    bits_ = modifier_bits();
    std::vector<std::pair<ShortcutId, Registration>> current;
    {
      std::lock_guard lock(registry_mutex_);
      // Works on a copy so the lock is not held during the X calls below.
      current.assign(registry_.begin(), registry_.end());
    }
    for (auto& [id, registration] : current) {
      auto fresh = grabs_for(registration.combination);
      // Most map changes leave a hotkey's keys alone; skipping those avoids a moment in which the
      // hotkey is not grabbed.
      if (fresh && *fresh == registration.grabs) continue;
      ungrab(registration.grabs);
      // Stays empty when the new grab fails. The entry remains registered, and the next map change
      // tries again because an empty list differs from any list grabs_for returns.
      std::vector<Grab> now;
      if (fresh) {
        if (auto error = grab(*fresh)) {
          log().error("[Hotkeys] could not grab a hotkey again after a keyboard change: {}",
                      native::x11::error_name(dpy_, *error));
        } else {
          now = std::move(*fresh);
        }
      } else {
        log().error("[Hotkeys] a hotkey has no key after a keyboard change: {}", fresh.error().message);
      }
      std::lock_guard lock(registry_mutex_);
      if (auto it = registry_.find(id); it != registry_.end()) it->second.grabs = std::move(now);
    }
  }

  void on_key_press(const XKeyEvent& event) {
    // The grab that delivered this press would keep the whole keyboard for
    // us until the key goes up: give it back at once.
    XUngrabKeyboard(dpy_, event.time);
    // Xlib buffers requests; without the flush the keyboard could stay grabbed until some later
    // call sends them.
    XFlush(dpy_);
    // Keeps the eight modifier bits, dropping mouse button and layout bits, then removes the
    // locks. Control with Num Lock on, 0x14, becomes 0x04 and equals the grab's own modifiers.
    const unsigned mods = event.state & 0xFF & ~bits_.ignored();
    std::optional<ShortcutId> hit;
    {
      std::lock_guard lock(registry_mutex_);
      for (const auto& [id, registration] : registry_) {
        for (const auto& g : registration.grabs)
          if (g.code == event.keycode && g.mods == mods) hit = id;
      }
    }
    if (!hit) return;
    // Compared by key code, not id: one physical key yields one press until poll_releases has seen
    // it up.
    const bool already = std::ranges::any_of(held_, [&](const Held& h) { return h.code == event.keycode; });
    if (already) return;  // auto-repeat
    held_.push_back(Held{*hit, static_cast<KeyCode>(event.keycode)});
    deliver(*hit, ShortcutState::Pressed);
  }

  // Reports hotkeys whose key has gone up. Since on_key_press gives the keyboard back, the release
  // event goes to other windows, so the key state is asked for instead. Only the main key counts;
  // letting go of a modifier first does not end the hotkey.
  void poll_releases() {
    if (held_.empty()) return;
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    std::vector<ShortcutId> released;
    std::erase_if(held_, [&](const Held& h) {
      // XQueryKeymap returns one bit for each key code: code 38 is bit 6 of byte 4.
      const bool down = (keys[h.code / 8] & (1 << (h.code % 8))) != 0;
      if (!down) released.push_back(h.id);
      return !down;
    });
    for (const auto id : released) deliver(id, ShortcutState::Released);
  }

  void deliver(ShortcutId id, ShortcutState state) {
    // A handler that throws a standard exception is logged, so the thread goes on serving hotkeys.
    try {
      handler_(id, state);
    } catch (const std::exception& e) {
      log().error("[Hotkeys] the shortcut handler failed: {}", e.what());
    }
  }

  // Each round runs the queued jobs, then handles X events, then checks for releases, and sleeps
  // only if nothing new was queued meanwhile. On stop it releases the grabs.
  void thread_main() {
    while (!stop_.load()) {
      for (;;) {
        std::function<void()> job;
        {
          // The lock is dropped before job() runs, so other threads can queue more work in the
          // meantime.
          std::lock_guard lock(queue_mutex_);
          if (queue_.empty()) break;
          job = std::move(queue_.front());
          queue_.pop_front();
        }
        job();
      }
      // Checked after the jobs because their round trips to the server may already have read
      // events into Xlib's own queue, where poll would not see them.
      while (XPending(dpy_) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        if (event.type == KeyPress) {
          on_key_press(event.xkey);
        } else if (event.type == MappingNotify) {
          // Xlib caches the keyboard map; it must be refreshed before regrab_all looks up key
          // codes, or the old ones would come back.
          XRefreshKeyboardMapping(&event.xmapping);
          if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
            regrab_all();
        }
      }
      poll_releases();
      bool queued;
      {
        std::lock_guard lock(queue_mutex_);
        queued = !queue_.empty();
      }
      if (queued || stop_.load()) continue;
      // Wakes on X traffic or a byte in the pipe. The timeout is short only while a hotkey is
      // down, so an idle service rarely runs.
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(fds, 2, held_.empty() ? 1000 : kReleasePollMs);
      if (fds[1].revents != 0) {
        char buffer[64];
        // Empties the pipe, or the next poll would return at once. The read end is non-blocking,
        // which is what ends this loop.
        while (::read(wake_[0], buffer, sizeof buffer) > 0) {
        }
      }
    }
    // Copied under the lock and released outside it, as in regrab_all. This happens on the thread
    // itself, before the destructor's join returns and the connection is destroyed.
    std::vector<Registration> all;
    {
      std::lock_guard lock(registry_mutex_);
      for (auto& [id, registration] : registry_) all.push_back(registration);
    }
    for (const auto& registration : all) ungrab(registration.grabs);
  }

  // Set by install, then used by the thread only:
  std::unique_ptr<native::x11::Connection> conn_;
  Display* dpy_ = nullptr;
  ShortcutHandler handler_;
  ModifierBits bits_;
  std::vector<Held> held_;

  mutable std::mutex registry_mutex_;  // guards registry_; written on the thread only
  std::map<ShortcutId, Registration> registry_;
  std::mutex queue_mutex_;  // guards queue_; never held while a job runs
  std::deque<std::function<void()>> queue_;
  std::atomic<bool> stop_{false};
  // Read end, then write end; -1 until install makes the pipe, which wake() and the destructor
  // check.
  int wake_[2] = {-1, -1};
  // Joinable means installed: install, call and the destructor go by this.
  std::thread thread_;
};

}  // namespace

// The returned service has no X connection and no thread until install is called.
std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts() {
  return std::make_unique<X11GlobalShortcuts>();
}

}  // namespace tindlewick::hotkeys
