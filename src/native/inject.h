#pragma once
// Synthetic keystrokes into whatever window has the keyboard focus: Ctrl+V
// (Ctrl+Shift+V in terminals) for the paste path, text and Backspaces for typing and live typing, Return
// for the spoken send command. Also reads and releases the modifier keys the
// user may still hold from a hotkey.
//
// On X11 every event goes through XTest. A character the keyboard map has at
// its first or second level (Shift) is typed on its own key; any other
// character is typed on a spare key code that is mapped to it for the moment
// and mapped back to nothing once unused for a while (by a thread of the
// injector), so later typing reuses it as it is. Typing is therefore not
// atomic: text is posted in chunks of at most 20 characters, and a spare key
// code is only given a new character once readers of the earlier one have
// had time to see it.
//
// Every key press is paired with its release, also when something fails on
// the way: no key, Control least of all, is ever left held down.
//
// Threading: every method may be called from any thread; calls are carried
// out one at a time on the injector's own display connection (a mutex of the
// injector, held for the whole call and never while calling back out; its
// thread that maps idle spare key codes back takes the same mutex). Tests
// use tests/support/fake_key_injector.h.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace tindlewick::native {

class Accessibility;

// Modifier keys, as held_modifiers() reports them.
enum class HeldModifier : std::uint8_t {
  Shift = 1 << 0,
  Control = 1 << 1,
  Alt = 1 << 2,
  Super = 1 << 3,
};

// One step of a text delta: a Backspace, a Return, or one character (a
// Unicode scalar value).
struct BackspaceAction {
  bool operator==(const BackspaceAction&) const = default;
};
struct ReturnAction {
  bool operator==(const ReturnAction&) const = default;
};
struct CharAction {
  char32_t c;
  bool operator==(const CharAction&) const = default;
};
using InjectAction = std::variant<BackspaceAction, ReturnAction, CharAction>;

// The actions of a text delta: `backspaces` Backspaces, then for each
// character of `text` a Return for a line feed, nothing for a carriage return
// and other control characters except tab, the character otherwise. Invalid
// UTF-8 becomes U+FFFD. Pure.
std::vector<InjectAction> plan_text_delta(std::size_t backspaces, std::string_view text);

// The keystrokes that turn text typed earlier, `old`, into `new`: the
// characters (Unicode scalar values) the two share from the start stay, the
// rest of `old` is erased with Backspaces and the rest of `new` typed.
// Identical texts give no Backspaces and nothing to type. Pure.
struct TextCorrection {
  std::string insert;
  std::size_t backspaces = 0;
  bool operator==(const TextCorrection&) const = default;
};
TextCorrection compute_injection(std::string_view old_text, std::string_view new_text);

// The longest run of actions posted as one chunk.
inline constexpr std::size_t kInjectChunk = 20;

// Why typing stopped, and how far it got: the actions before `confirmed`
// reached the display server; those from `confirmed` up to `posted` were
// sent with the chunk that failed, so some of them may have arrived.
struct InjectFailure {
  std::string message;
  std::size_t confirmed = 0;
  std::size_t posted = 0;
  bool operator==(const InjectFailure&) const = default;
};

// The keys that paste: Ctrl+V, or Ctrl+Shift+V in the terminals that bind
// it (there Ctrl+V is the shell's quoted insert).
enum class PasteKeys : std::uint8_t { CtrlV, CtrlShiftV };

// The message of every refusal while no keystrokes may be posted.
inline constexpr std::string_view kNotTrustedMessage = "Accessibility permission not granted";

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;

  // The key code that types "v" in the current keyboard layout (first level
  // of the active group); 55, the usual code of V, when there is none.
  virtual std::uint16_t v_keycode() = 0;

  // Control down, (Shift down,) V down, V up, (Shift up,) Control up, back
  // to back. Fails with kNotTrustedMessage when keystrokes may not be
  // posted, or with the server's refusal (an invalid key code); the keys
  // pressed are released in every case.
  virtual Result<void> post_paste_keys(std::uint16_t v_keycode, PasteKeys keys) = 0;

  // Posts plan_text_delta(backspaces, text). An empty plan succeeds at once
  // without checking anything. Fails with kNotTrustedMessage (nothing
  // posted) or with the first error, which stops the rest.
  virtual std::expected<void, InjectFailure> inject_text_delta(std::size_t backspaces,
                                                               std::string_view text) = 0;

  // The modifier keys held down now (HeldModifier bits), by the user or by
  // anyone else; lock keys (Caps Lock, Num Lock) do not count.
  virtual std::uint8_t held_modifiers() = 0;

  // Releases every modifier key that is down. A key held on a physical
  // keyboard may stay down: X11 only lets us release what synthetic events
  // pressed.
  virtual void release_modifiers() = 0;
};

// The XTest injector on a display connection of its own. Fails with a clear
// text without an X display or without the XTEST extension. `trust` must
// outlive it.
Result<std::unique_ptr<KeyInjector>> make_x11_key_injector(Accessibility& trust);

}  // namespace tindlewick::native
