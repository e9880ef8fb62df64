// Keystrokes through XTest. The keyboard map is read afresh at the start of
// every call (through XKB, for the active group), so a layout switched in
// between is honoured.

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/clock.h"
#include "core/logging.h"
#include "core/thread_guard.h"
#include "native/accessibility.h"
#include "native/inject.h"
#include "native/x11_connection.h"

// Xlib last: its macros (None, Always, Status, Success) clash with names in our headers.
// clang-format off
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace tindlewick::native {
namespace {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

TW_LOGGER("tindlewick_lib::native::inject");

// A spare key code is given a new character only this long after its last
// key event, so that an application still translating that event (a busy one
// reads the keyboard map only when it gets to the event) sees the character
// it was sent with.
constexpr auto kSlotSettle = 200ms;
// Spare key codes go back to mapping nothing once unused for this long, on
// the injector's own thread; until then the next typing reuses them as they
// are.
constexpr auto kSlotRestoreAfter = 1500ms;
// The usual key code of V (evdev), when the keyboard map has no "v".
constexpr std::uint16_t kDefaultVKeycode = 55;

// The character a keysym types, or 0 for keys that type none (or that we do
// not type through, such as the keypad).
char32_t keysym_char(KeySym keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
    return static_cast<char32_t>(keysym);
  if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) return static_cast<char32_t>(keysym & 0x00FFFFFF);
  if (keysym == XK_Tab) return U'\t';
  return 0;
}

KeySym char_keysym(char32_t c) {
  if (c == U'\t') return XK_Tab;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;
}

bool is_modifier_keysym(KeySym keysym) {
  switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
    case XK_ISO_Level3_Shift:
      return true;
    default:
      return false;
  }
}

struct KeyChoice {
  KeyCode code;
  bool shift;
};

// What the keyboard types now, for the active group.
struct Keymap {
  std::unordered_map<char32_t, KeyChoice> chars;
  std::vector<KeyCode> spare;  // key codes without any symbol
  KeyCode shift = 0, control = 0, backspace = 0, ret = 0, caps = 0;
  bool caps_locked = false;
};

Keymap load_keymap(Display* dpy) {
  Keymap map;
  XkbDescPtr desc = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  XkbStateRec state{};
  XkbGetState(dpy, XkbUseCoreKbd, &state);
  map.caps_locked = (state.locked_mods & LockMask) != 0;
  if (desc == nullptr) return map;
  // Level 1 of every key first, so a character is typed without Shift
  // wherever the map allows.
  for (int level = 0; level < 2; ++level) {
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
      const int groups = XkbKeyNumGroups(desc, code);
      if (groups == 0) {
        if (level == 0) map.spare.push_back(static_cast<KeyCode>(code));
        continue;
      }
      const int group = state.group < groups ? state.group : state.group % groups;
      if (level >= XkbKeyGroupWidth(desc, code, group)) continue;
      if (level == 1) {
        // The second level must be reached by Shift alone.
        const XkbKeyTypePtr type = XkbKeyKeyType(desc, code, group);
        bool by_shift = false;
        for (int i = 0; i < type->map_count; ++i) {
          const auto& entry = type->map[i];
          if (entry.active && entry.level == 1 && entry.mods.mask == ShiftMask) by_shift = true;
        }
        if (!by_shift) continue;
      }
      const KeySym keysym = XkbKeySymEntry(desc, code, level, group);
      const auto kc = static_cast<KeyCode>(code);
      if (level == 0) {
        if (keysym == XK_Shift_L && map.shift == 0) map.shift = kc;
        if (keysym == XK_Control_L && map.control == 0) map.control = kc;
        if (keysym == XK_BackSpace && map.backspace == 0) map.backspace = kc;
        if (keysym == XK_Return && map.ret == 0) map.ret = kc;
        if (keysym == XK_Caps_Lock && map.caps == 0) map.caps = kc;
      }
      if (const char32_t c = keysym_char(keysym); c != 0) map.chars.try_emplace(c, KeyChoice{kc, level == 1});
    }
  }
  XkbFreeKeyboard(desc, 0, True);
  return map;
}

// Every key pressed through it is released again when it goes away, in
// reverse order, whatever happened in between.
class PressedKeys {
 public:
  explicit PressedKeys(Display* dpy) : dpy_(dpy) {}
  ~PressedKeys() { release_all(); }
  PressedKeys(const PressedKeys&) = delete;
  PressedKeys& operator=(const PressedKeys&) = delete;

  void press(KeyCode code) {
    down_.push_back(code);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  }
  void release(KeyCode code) {
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (auto it = std::ranges::find(down_, code); it != down_.end()) down_.erase(it);
  }
  void tap(KeyCode code) {
    press(code);
    release(code);
  }
  void release_all() {
    for (auto it = down_.rbegin(); it != down_.rend(); ++it) XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
    down_.clear();
  }

 private:
  Display* dpy_;
  std::vector<KeyCode> down_;
};

// A spare key code and the character it is lent to (0: none).
struct Slot {
  KeyCode code;
  char32_t c;
  SteadyTime last_used;
};

class X11KeyInjector final : public KeyInjector {
 public:
  X11KeyInjector(std::unique_ptr<x11::Connection> connection, Accessibility& trust, Clock& clock)
      : conn_(std::move(connection)), dpy_(conn_->display()), trust_(trust), clock_(clock) {
    restorer_ = std::thread([this] { run_guarded("key code restorer", [this] { restorer_main(); }); });
  }

  ~X11KeyInjector() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    restorer_wake_.notify_all();
    restorer_.join();
    std::lock_guard lock(mutex_);
    restore_slots(std::chrono::nanoseconds::zero(), /*wait=*/true);
  }

  std::uint16_t v_keycode() override {
    std::lock_guard lock(mutex_);
    const auto map = load_keymap(dpy_);
    if (auto it = map.chars.find(U'v'); it != map.chars.end() && !it->second.shift) return it->second.code;
    return kDefaultVKeycode;
  }

  Result<void> post_paste_keys(std::uint16_t v_keycode, PasteKeys chord) override {
    if (!trust_.is_accessibility_trusted())
      return std::unexpected(TindlewickError::paste(std::string(kNotTrustedMessage)));
    const bool shift = chord == PasteKeys::CtrlShiftV;
    const char* name = shift ? "Ctrl+Shift+V" : "Ctrl+V";
    std::lock_guard lock(mutex_);
    const KeyCode control = XKeysymToKeycode(dpy_, XK_Control_L);
    if (control == 0)
      return std::unexpected(TindlewickError::paste(
          fmt::format("failed to create {} event: the keyboard has no Control key", name)));
    const KeyCode shift_key = shift ? XKeysymToKeycode(dpy_, XK_Shift_L) : 0;
    if (shift && shift_key == 0)
      return std::unexpected(TindlewickError::paste(
          fmt::format("failed to create {} event: the keyboard has no Shift key", name)));
    const auto error = conn_->trap([&] {
      PressedKeys keys(dpy_);
      keys.press(control);
      if (shift) keys.press(shift_key);
      keys.press(static_cast<KeyCode>(v_keycode));
      keys.release(static_cast<KeyCode>(v_keycode));
      if (shift) keys.release(shift_key);
      keys.release(control);
    });
    if (error) {
      return std::unexpected(TindlewickError::paste(fmt::format(
          "failed to post {} with key code {:#x}: {}", name, v_keycode, x11::error_name(dpy_, *error))));
    }
    return {};
  }

  std::expected<void, InjectFailure> inject_text_delta(std::size_t backspaces,
                                                       std::string_view text) override {
    const auto plan = plan_text_delta(backspaces, text);
    if (plan.empty()) return {};
    if (!trust_.is_accessibility_trusted())
      return std::unexpected(InjectFailure{std::string(kNotTrustedMessage)});
    std::lock_guard lock(mutex_);
    Typing typing(*this, load_keymap(dpy_));
    return typing.run(plan);
  }

  std::uint8_t held_modifiers() override {
    std::lock_guard lock(mutex_);
    XkbStateRec state{};
    XkbGetState(dpy_, XkbUseCoreKbd, &state);
    const unsigned held = state.base_mods | state.latched_mods;
    const auto masks = modifier_masks();
    std::uint8_t out = 0;
    if (held & ShiftMask) out |= static_cast<std::uint8_t>(HeldModifier::Shift);
    if (held & ControlMask) out |= static_cast<std::uint8_t>(HeldModifier::Control);
    if (held & masks.alt) out |= static_cast<std::uint8_t>(HeldModifier::Alt);
    if (held & masks.super) out |= static_cast<std::uint8_t>(HeldModifier::Super);
    return out;
  }

  void release_modifiers() override {
    std::lock_guard lock(mutex_);
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    conn_->trap([&] {
      for (int code = 8; code < 256; ++code) {
        if ((keys[code / 8] & (1 << (code % 8))) == 0) continue;
        const KeySym keysym = XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(code), 0, 0);
        if (!is_modifier_keysym(keysym)) continue;
        log().debug("[Inject] releasing held modifier key {:#x}", code);
        XTestFakeKeyEvent(dpy_, static_cast<unsigned>(code), False, CurrentTime);
      }
    });
  }

 private:
  struct ModifierMasks {
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
  };

  // The modifier bits Alt and Super are bound to on this server.
  ModifierMasks modifier_masks() {
    ModifierMasks masks{0, 0};
    XModifierKeymap* modmap = XGetModifierMapping(dpy_);
    if (modmap == nullptr) return ModifierMasks{};
    for (int mod = 3; mod < 8; ++mod) {
      for (int i = 0; i < modmap->max_keypermod; ++i) {
        const KeyCode code = modmap->modifiermap[mod * modmap->max_keypermod + i];
        if (code == 0) continue;
        const KeySym keysym = XkbKeycodeToKeysym(dpy_, code, 0, 0);
        if (keysym == XK_Alt_L || keysym == XK_Alt_R || keysym == XK_Meta_L) masks.alt |= 1u << mod;
        if (keysym == XK_Super_L || keysym == XK_Super_R) masks.super |= 1u << mod;
      }
    }
    XFreeModifiermap(modmap);
    return masks;
  }

  // One call of inject_text_delta: posts the plan chunk by chunk, lending
  // spare key codes to characters the map lacks and mapping them back at the
  // end.
  class Typing {
   public:
    // Key codes already lent out by earlier typing are the injector's slots,
    // not keys of the map; spare codes seen for the first time join them.
    Typing(X11KeyInjector& owner, Keymap map) : o_(owner), map_(std::move(map)), slots_(owner.slots_) {
      std::erase_if(map_.chars, [&](const auto& entry) {
        return std::ranges::any_of(slots_, [&](const Slot& s) { return s.code == entry.second.code; });
      });
      for (const KeyCode code : map_.spare)
        if (std::ranges::none_of(slots_, [&](const Slot& s) { return s.code == code; }))
          slots_.push_back(Slot{code, 0, {}});
    }

    std::expected<void, InjectFailure> run(const std::vector<InjectAction>& plan) {
      if (map_.caps_locked && map_.caps != 0) {
        // Caps Lock would turn the letters of the map into capitals: off for
        // the typing, on again afterwards.
        toggle_caps();
        caps_toggled_ = true;
      }
      std::size_t begin = 0;
      while (begin < plan.size()) {
        const std::size_t end = chunk_end(plan, begin);
        if (end == begin) {
          restore_caps();
          return std::unexpected(
              InjectFailure{fmt::format("no spare key code to type U+{:04X}",
                                        static_cast<std::uint32_t>(needed_char(plan[begin]))),
                            begin, begin});
        }
        if (auto failure = post_chunk(plan, begin, end)) {
          restore_caps();
          return std::unexpected(InjectFailure{*failure, begin, end});
        }
        begin = end;
      }
      restore_caps();
      return {};
    }

   private:
    static char32_t needed_char(const InjectAction& action) {
      if (const auto* ch = std::get_if<CharAction>(&action)) return ch->c;
      return 0;
    }

    bool in_map(char32_t c) const { return map_.chars.contains(c); }
    Slot* slot_of(char32_t c) {
      auto it = std::ranges::find_if(slots_, [&](const Slot& s) { return s.c == c; });
      return it == slots_.end() ? nullptr : &*it;
    }

    // The end of the chunk starting at `begin`: at most kInjectChunk actions
    // whose characters missing from the map fit into the spare key codes.
    std::size_t chunk_end(const std::vector<InjectAction>& plan, std::size_t begin) const {
      std::vector<char32_t> missing;
      std::size_t end = begin;
      while (end < plan.size() && end - begin < kInjectChunk) {
        const char32_t c = needed_char(plan[end]);
        if (c != 0 && !in_map(c) && std::ranges::find(missing, c) == missing.end()) {
          if (missing.size() == slots_.size()) break;
          missing.push_back(c);
        }
        ++end;
      }
      return end;
    }

    std::optional<std::string> post_chunk(const std::vector<InjectAction>& plan, std::size_t begin,
                                          std::size_t end) {
      if (auto failure = lend_slots(plan, begin, end)) return failure;
      const auto error = o_.conn_->trap([&] {
        PressedKeys keys(o_.dpy_);
        for (std::size_t i = begin; i < end; ++i) {
          if (std::holds_alternative<BackspaceAction>(plan[i])) {
            keys.tap(map_.backspace);
          } else if (std::holds_alternative<ReturnAction>(plan[i])) {
            keys.tap(map_.ret);
          } else {
            const char32_t c = needed_char(plan[i]);
            if (auto it = map_.chars.find(c); it != map_.chars.end()) {
              if (it->second.shift) keys.press(map_.shift);
              keys.tap(it->second.code);
              if (it->second.shift) keys.release(map_.shift);
            } else {
              keys.tap(slot_of(c)->code);
            }
          }
        }
      });
      const auto now = o_.clock_.now();
      for (std::size_t i = begin; i < end; ++i) {
        if (Slot* slot = slot_of(needed_char(plan[i])); slot != nullptr) slot->last_used = now;
      }
      if (error) return fmt::format("the X server refused a key event: {}", x11::error_name(o_.dpy_, *error));
      return std::nullopt;
    }

    // Maps the characters of the chunk that the keyboard lacks onto spare
    // key codes, choosing the codes used longest ago and never one the chunk
    // itself needs.
    std::optional<std::string> lend_slots(const std::vector<InjectAction>& plan, std::size_t begin,
                                          std::size_t end) {
      std::vector<char32_t> wanted;
      for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = needed_char(plan[i]);
        if (c != 0 && !in_map(c) && std::ranges::find(wanted, c) == wanted.end()) wanted.push_back(c);
      }
      for (const char32_t c : wanted) {
        if (slot_of(c) != nullptr) continue;
        Slot* free = nullptr;
        for (auto& slot : slots_) {
          if (std::ranges::find(wanted, slot.c) != wanted.end() && slot.c != 0) continue;
          if (free == nullptr || slot.last_used < free->last_used) free = &slot;
        }
        if (free == nullptr) return "no spare key code left";
        if (free->c != 0) o_.clock_.sleep_for(free->last_used + kSlotSettle - o_.clock_.now());
        if (!o_.remap(*free, char_keysym(c))) return "the X server refused to map a spare key code";
        free->c = c;
      }
      return std::nullopt;
    }

    void toggle_caps() {
      o_.conn_->trap([&] {
        PressedKeys keys(o_.dpy_);
        keys.tap(map_.caps);
      });
    }
    void restore_caps() {
      if (!caps_toggled_) return;
      caps_toggled_ = false;
      toggle_caps();
    }

    X11KeyInjector& o_;
    Keymap map_;
    std::vector<Slot>& slots_;
    bool caps_toggled_ = false;
  };

  bool remap(Slot& slot, KeySym keysym) {
    KeySym syms[2] = {keysym, keysym};
    const auto error = conn_->trap([&] { XChangeKeyboardMapping(dpy_, slot.code, 2, syms, 1); });
    slot.last_used = clock_.now();
    return !error;
  }

  // Maps slots unused for `idle` back to nothing; with `wait`, first waits
  // out the settling time of the most recently used one. Under mutex_.
  void restore_slots(std::chrono::nanoseconds idle, bool wait) {
    for (auto& slot : slots_) {
      if (slot.c == 0) continue;
      if (wait) clock_.sleep_for(slot.last_used + kSlotSettle - clock_.now());
      if (clock_.now() - slot.last_used < idle) continue;
      remap(slot, NoSymbol);
      slot.c = 0;
    }
  }

  void restorer_main() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      restorer_wake_.wait_for(lock, 250ms);
      if (!stop_) restore_slots(kSlotRestoreAfter, /*wait=*/false);
    }
  }

  std::mutex mutex_;  // one call at a time on the connection; guards slots_ and stop_
  std::unique_ptr<x11::Connection> conn_;
  Display* dpy_;
  Accessibility& trust_;
  Clock& clock_;
  std::vector<Slot> slots_;
  bool stop_ = false;
  std::condition_variable restorer_wake_;
  std::thread restorer_;
};

}  // namespace

Result<std::unique_ptr<KeyInjector>> make_x11_key_injector(Accessibility& trust) {
  auto connection = TW_TRY(x11::Connection::open());
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(connection->display(), &event_base, &error_base, &major, &minor))
    return std::unexpected(TindlewickError::io("the X server lacks the XTEST extension, which typing needs"));
  return std::make_unique<X11KeyInjector>(std::move(connection), trust, system_clock());
}

}  // namespace tindlewick::native
