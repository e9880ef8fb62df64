// The hotkey text grammar.
//
// Oracles:
// - An accepted text's canonical form (modifiers in the order Ctrl, Alt,
//   Shift, Super, then the key's own name) parses to the same combination and
//   shortcut id; so do its modifiers in another order or with one named twice.
// - Letter case never matters: the text in upper or lower case gets the same
//   answer.
// - A refusal quotes the whole text (empty token, format) or a piece of it
//   (unsupported key), and its debug form names its kind.
// - Different combinations never share a shortcut id (all of them are checked
//   once at start, and every parsed one against those seen before).
#include <fmt/format.h>

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "hotkeys/hotkey_text.h"

namespace tindlewick::fuzz {
namespace {

using hotkeys::Combination;
using hotkeys::HotkeyParseError;
using hotkeys::Key;
using hotkeys::Modifier;

// Each key's own name, in the order of the Key enumeration.
constexpr std::string_view kKeyNames[] = {
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "Digit0",
    "Digit1",
    "Digit2",
    "Digit3",
    "Digit4",
    "Digit5",
    "Digit6",
    "Digit7",
    "Digit8",
    "Digit9",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "Backquote",
    "Backslash",
    "BracketLeft",
    "BracketRight",
    "Comma",
    "Equal",
    "Minus",
    "Period",
    "Quote",
    "Semicolon",
    "Slash",
    "Space",
    "Enter",
    "Tab",
    "Backspace",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "CapsLock",
    "PrintScreen",
    "ScrollLock",
    "Pause",
    "Escape",
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "Numpad0",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "NumLock",
    "NumpadAdd",
    "NumpadSubtract",
    "NumpadMultiply",
    "NumpadDivide",
    "NumpadDecimal",
    "NumpadEnter",
    "NumpadEqual",
    "AudioVolumeUp",
    "AudioVolumeDown",
    "AudioVolumeMute",
    "MediaPlay",
    "MediaPause",
    "MediaPlayPause",
    "MediaStop",
    "MediaTrackNext",
    "MediaTrackPrevious",
};
// The table is indexed by key value, so it needs one name for each key up to the last. This
// catches a missing or surplus name but not two in the wrong order, which has to be kept right by
// hand.
static_assert(static_cast<std::size_t>(Key::MediaTrackPrevious) + 1 == std::size(kKeyNames));

// Builds the text from the combination alone, without using the input's spelling. Control and
// Shift with the key A give "Ctrl+Shift+A"; with no modifiers the result is just "A".
std::string canonical_text(const Combination& c) {
  std::string out;
  for (auto [m, word] : {std::pair{Modifier::Control, "Ctrl"}, std::pair{Modifier::Option, "Alt"},
                         std::pair{Modifier::Shift, "Shift"}, std::pair{Modifier::Command, "Super"}}) {
    if (c.has(m)) out += std::string(word) + "+";
  }
  return out + std::string(kKeyNames[static_cast<std::size_t>(c.key)]);
}

// The raw modifier number is added because canonical_text shows only the four modifiers it has
// words for; two combinations differing in another bit would otherwise read the same.
std::string describe(const Combination& c) {
  return fmt::format("{} (modifiers {})", canonical_text(c), c.modifiers);
}

// Changes ASCII letters only. Bytes of multi-byte characters and the plus signs stay as they are,
// so the variant has the same length and the same pieces as the text.
std::string ascii_case(std::string_view text, bool upper) {
  std::string out(text);
  for (char& ch : out) {
    if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (!upper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// The loop runs one step past the last byte to close the final piece. Empty pieces are kept:
// "A++B" gives "A", "" and "B", and an empty text gives one empty piece, so the result is never
// empty.
std::vector<std::string> split_plus(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+') {
      pieces.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

// The inverse of split_plus: joining unchanged pieces gives back the exact text, so a variant
// differs from it only where the pieces were changed.
std::string join_plus(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? "+" : "") + pieces[i];
  return out;
}

// Lives as long as the process, so ids are compared across inputs and not just within one.
// make_harness fills it before the first input runs.
std::map<hotkeys::ShortcutId, Combination>& ids_seen() {
  static std::map<hotkeys::ShortcutId, Combination> seen;
  return seen;
}

// emplace leaves an existing entry alone, so the first combination to claim an id keeps it.
// Meeting the same combination again is normal; only a different one under that id is a problem.
std::optional<std::string> note_id(const Combination& c) {
  const auto id = hotkeys::shortcut_id(c);
  const auto [it, inserted] = ids_seen().emplace(id, c);
  if (!inserted && !(it->second == c))
    return fmt::format("{} and {} share the shortcut id {}", describe(it->second), describe(c), id);
  return std::nullopt;
}

// Same outcome for `variant` as for the original text: the same combination,
// or a refusal of the same kind.
std::optional<std::string> same_answer(const std::expected<Combination, HotkeyParseError>& original,
                                       std::string_view variant, std::string_view what) {
  const auto other = hotkeys::parse_hotkey(variant);
  // This comparison comes first because the later ones read the value or the error of both
  // results, which is valid only when the two agree on acceptance.
  if (original.has_value() != other.has_value())
    return fmt::format("{} ({:?}) is {} but the text is not", what, variant, other ? "accepted" : "refused");
  if (original && !(*original == *other))
    return fmt::format("{} ({:?}) parses to {}, the text to {}", what, variant, describe(*other),
                       describe(*original));
  // Only the kinds are compared. The quoted texts may differ, since each refusal quotes its own
  // spelling.
  if (!original && original.error().kind != other.error().kind)
    return fmt::format("{} ({:?}) is refused as {}, the text as {}", what, variant,
                       other.error().debug_form(), original.error().debug_form());
  return std::nullopt;
}

// The bytes are viewed as text without any check, so the parser also gets zero bytes and invalid
// UTF-8. The case checks apply to accepted and refused texts alike; after them the two paths part.
Verdict run(Bytes input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const auto parsed = hotkeys::parse_hotkey(text);

  if (auto p = same_answer(parsed, ascii_case(text, true), "the text in upper case"))
    return Verdict::fail(*p);
  if (auto p = same_answer(parsed, ascii_case(text, false), "the text in lower case"))
    return Verdict::fail(*p);

  if (!parsed) {
    const HotkeyParseError& e = parsed.error();
    // Indexed by the error's kind, so the names must follow the order of that enumeration, and a
    // new kind needs a name here or the index runs past the end.
    static constexpr std::string_view kKindNames[] = {"UnsupportedKey", "EmptyToken", "InvalidFormat"};
    const std::string_view kind = kKindNames[static_cast<int>(e.kind)];
    // The conditional chooses which test means failure: an unsupported key must be quoted as some
    // piece of the text, while the other kinds must quote exactly the whole of it.
    if (e.kind == HotkeyParseError::Kind::UnsupportedKey ? text.find(e.text) == std::string_view::npos
                                                         : e.text != text)
      return Verdict::fail(
          fmt::format("{} quotes {:?}, which the text does not hold as it should", kind, e.text));
    // rfind at position 0 is a starts-with test, so an empty token must read EmptyToken("...")
    // with a closing bracket. back() is reached only once the prefix has matched, so the string is
    // not empty there.
    if (e.debug_form().rfind(std::string(kind) + "(\"", 0) != 0 || e.debug_form().back() != ')')
      return Verdict::fail("debug form " + e.debug_form() + " does not name its kind");
    return Verdict::pass();
  }

  const Combination& c = *parsed;
  // make_harness has already entered the combinations built from the key table, so this normally
  // finds an equal entry and adds nothing.
  if (auto p = note_id(c)) return Verdict::fail(*p);
  const std::string canonical = canonical_text(c);
  const auto again = hotkeys::parse_hotkey(canonical);
  if (!again)
    return Verdict::fail(
        fmt::format("the canonical text {:?} is refused: {}", canonical, again.error().debug_form()));
  // The ids are compared as well, so two equal combinations that were given different ids would
  // also be caught.
  if (!(*again == c) || hotkeys::shortcut_id(*again) != hotkeys::shortcut_id(c))
    return Verdict::fail(fmt::format("the canonical text {:?} parses to {}", canonical, describe(*again)));

  auto pieces = split_plus(text);
  // Two modifiers and a key are the fewest pieces whose order can change. The first piece moves to
  // just before the last, which stays last as the key: "Ctrl+Alt+Shift+K" becomes
  // "Alt+Shift+Ctrl+K".
  if (pieces.size() >= 3) {
    std::vector<std::string> rotated(pieces.begin() + 1, pieces.end() - 1);
    rotated.push_back(pieces.front());
    rotated.push_back(pieces.back());
    if (auto p = same_answer(parsed, join_plus(rotated), "the modifiers in another order"))
      return Verdict::fail(*p);
  }
  // With a single piece the first one is the key itself, so there is no modifier to repeat.
  // Otherwise "Ctrl+K" becomes "Ctrl+Ctrl+K", which must mean the same.
  if (pieces.size() >= 2) {
    std::vector<std::string> doubled = pieces;
    doubled.insert(doubled.begin(), pieces.front());
    if (auto p = same_answer(parsed, join_plus(doubled), "a modifier named twice")) return Verdict::fail(*p);
  }
  return Verdict::pass();
}

}  // namespace

Harness make_harness() {
  // Every combination once: no two may share an id.
  for (unsigned modifiers = 0; modifiers < 16; ++modifiers) {
    for (std::size_t key = 0; key < std::size(kKeyNames); ++key) {
      // Tries each of the 16 modifier values with each key in the table, casting the table index
      // back to a key. This also fills the map that run checks against.
      if (auto problem = note_id(Combination{static_cast<std::uint8_t>(modifiers), static_cast<Key>(key)})) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        // make_harness has no way to return an error, so it ends the process. This happens before
        // any input runs, whether replaying or fuzzing.
        std::abort();
      }
    }
  }
  Harness h;
  h.name = "hotkey_text";
  h.run = run;
  // Entries with bytes above 0x7F are left alone by ascii_case, so a text holding them differs
  // from its two case variants only in its ASCII letters. The lone 0xFF byte is never valid UTF-8.
  h.dictionary = {"+",
                  "Ctrl",
                  "Control",
                  "Alt",
                  "Option",
                  "Shift",
                  "Super",
                  "Cmd",
                  "Command",
                  "CmdOrCtrl",
                  "CommandOrControl",
                  "CommandOrCtrl",
                  "CmdOrControl",
                  "Space",
                  "Key",
                  "Digit",
                  "Num",
                  "Numpad",
                  "F24",
                  "F25",
                  "F0",
                  "PauseBreak",
                  "Esc",
                  "Up",
                  "MediaTrackPrev",
                  "VolumeUp",
                  "NumPlus",
                  "`",
                  "\\",
                  "[",
                  "]",
                  ",",
                  "=",
                  "-",
                  ".",
                  "'",
                  ";",
                  "/",
                  " ",
                  "\t",
                  "\n",
                  "\xC2\xA0",
                  "\xE2\x80\x83",
                  "\xE3\x80\x80",
                  "\xE2\x80\x8B",
                  "\xC3\xA9",
                  "\xC4\xB0",
                  "\xC4\xB1",
                  "\xE2\x84\xAA",
                  "\xff"};
  // Replaces the default of 4096. Only mutated inputs are cut to this; files from a corpus run at
  // their full length.
  h.max_input_bytes = 256;
  return h;
}

}  // namespace tindlewick::fuzz
