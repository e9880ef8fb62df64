/*
 * Turns a hotkey text into a Combination, and a Combination into its numeric id. The text is split
 * at each plus sign, the pieces are upper-cased, and each is tried as a modifier word before it is
 * tried as a key name. Key names are resolved by arithmetic on the Key enum where its values form
 * a run, and by a table search otherwise. Failures are returned as values that quote the user's
 * own spelling.
 */
#include "hotkeys/hotkey_text.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/json_read.h"
#include "core/unicode_text.h"

namespace tindlewick::hotkeys {
namespace {

using enum Key;

// Every accepted key name in upper case. Several names may map to one key.
struct KeyName {
  // Compared whole with upper-cased input, so an entry containing a lower-case letter would never
  // match.
  std::string_view name;
  Key key;
};

// Letters, digits, function keys and numpad digits are missing here because key_from_upper
// computes them. The plus sign has no entry since parse_hotkey splits at it; the numpad key is
// reached by words such as NUMADD.
constexpr std::array kNamedKeys{
    KeyName{"BACKQUOTE", Backquote},
    KeyName{"`", Backquote},
    KeyName{"BACKSLASH", Backslash},
    KeyName{"\\", Backslash},
    KeyName{"BRACKETLEFT", BracketLeft},
    KeyName{"[", BracketLeft},
    KeyName{"BRACKETRIGHT", BracketRight},
    KeyName{"]", BracketRight},
    KeyName{"COMMA", Comma},
    KeyName{",", Comma},
    KeyName{"EQUAL", Equal},
    KeyName{"=", Equal},
    KeyName{"MINUS", Minus},
    KeyName{"-", Minus},
    KeyName{"PERIOD", Period},
    KeyName{".", Period},
    KeyName{"QUOTE", Quote},
    KeyName{"'", Quote},
    KeyName{"SEMICOLON", Semicolon},
    KeyName{";", Semicolon},
    KeyName{"SLASH", Slash},
    KeyName{"/", Slash},
    KeyName{"SPACE", Space},
    KeyName{"ENTER", Enter},
    KeyName{"TAB", Tab},
    KeyName{"BACKSPACE", Backspace},
    KeyName{"DELETE", Delete},
    KeyName{"INSERT", Insert},
    KeyName{"HOME", Home},
    KeyName{"END", End},
    KeyName{"PAGEUP", PageUp},
    KeyName{"PAGEDOWN", PageDown},
    KeyName{"CAPSLOCK", CapsLock},
    KeyName{"PRINTSCREEN", PrintScreen},
    KeyName{"SCROLLLOCK", ScrollLock},
    KeyName{"PAUSE", Pause},
    KeyName{"PAUSEBREAK", Pause},
    KeyName{"ESC", Escape},
    KeyName{"ESCAPE", Escape},
    KeyName{"UP", ArrowUp},
    KeyName{"ARROWUP", ArrowUp},
    KeyName{"DOWN", ArrowDown},
    KeyName{"ARROWDOWN", ArrowDown},
    KeyName{"LEFT", ArrowLeft},
    KeyName{"ARROWLEFT", ArrowLeft},
    KeyName{"RIGHT", ArrowRight},
    KeyName{"ARROWRIGHT", ArrowRight},
    KeyName{"NUMLOCK", NumLock},
    KeyName{"NUMADD", NumpadAdd},
    KeyName{"NUMPLUS", NumpadAdd},
    KeyName{"NUMPADADD", NumpadAdd},
    KeyName{"NUMPADPLUS", NumpadAdd},
    KeyName{"NUMSUBTRACT", NumpadSubtract},
    KeyName{"NUMPADSUBTRACT", NumpadSubtract},
    KeyName{"NUMMULTIPLY", NumpadMultiply},
    KeyName{"NUMPADMULTIPLY", NumpadMultiply},
    KeyName{"NUMDIVIDE", NumpadDivide},
    KeyName{"NUMPADDIVIDE", NumpadDivide},
    KeyName{"NUMDECIMAL", NumpadDecimal},
    KeyName{"NUMPADDECIMAL", NumpadDecimal},
    KeyName{"NUMENTER", NumpadEnter},
    KeyName{"NUMPADENTER", NumpadEnter},
    KeyName{"NUMEQUAL", NumpadEqual},
    KeyName{"NUMPADEQUAL", NumpadEqual},
    KeyName{"AUDIOVOLUMEUP", AudioVolumeUp},
    KeyName{"VOLUMEUP", AudioVolumeUp},
    KeyName{"AUDIOVOLUMEDOWN", AudioVolumeDown},
    KeyName{"VOLUMEDOWN", AudioVolumeDown},
    KeyName{"AUDIOVOLUMEMUTE", AudioVolumeMute},
    KeyName{"VOLUMEMUTE", AudioVolumeMute},
    KeyName{"MEDIAPLAY", MediaPlay},
    KeyName{"MEDIAPAUSE", MediaPause},
    KeyName{"MEDIAPLAYPAUSE", MediaPlayPause},
    KeyName{"MEDIASTOP", MediaStop},
    KeyName{"MEDIATRACKNEXT", MediaTrackNext},
    KeyName{"MEDIATRACKPREV", MediaTrackPrevious},
    KeyName{"MEDIATRACKPREVIOUS", MediaTrackPrevious},
};

// Relies on A to Z, Digit0 to Digit9, F1 to F24 and Numpad0 to Numpad9 each being unbroken and in
// order in Key. Inserting a value inside such a run would shift the keys after it. For example, F1
// plus 12 is F13.
Key offset(Key first, int n) { return static_cast<Key>(static_cast<int>(first) + n); }

// A decimal number in [lowest, highest] written without sign or leading zero.
std::optional<int> small_number(std::string_view digits, int lowest, int highest) {
  // The two-digit limit keeps the value at 99 or less, so it can't overflow. "05" is refused here,
  // while "0" passes and is left to the range check.
  if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// Expects upper-case input. A prefix whose remainder doesn't fit falls through to the next test
// instead of failing: NUMLOCK starts with NUM, but LOCK is no digit, so the table finds it in the
// end.
std::optional<Key> key_from_upper(std::string_view up) {
  auto letter = [](std::string_view s) -> std::optional<Key> {
    if (s.size() == 1 && s[0] >= 'A' && s[0] <= 'Z') return offset(A, s[0] - 'A');
    return std::nullopt;
  };
  auto digit = [](std::string_view s) -> std::optional<int> {
    if (s.size() == 1 && s[0] >= '0' && s[0] <= '9') return s[0] - '0';
    return std::nullopt;
  };
  // Single letters are tested first, so a bare "F" is the letter key, while "F12" goes on to the
  // function-key test and becomes F1 plus 11.
  if (auto k = letter(up)) return k;
  if (up.starts_with("KEY"))
    if (auto k = letter(up.substr(3))) return k;
  if (auto d = digit(up)) return offset(Digit0, *d);
  if (up.starts_with("DIGIT"))
    if (auto d = digit(up.substr(5))) return offset(Digit0, *d);
  if (up.starts_with("F"))
    if (auto n = small_number(up.substr(1), 1, 24)) return offset(F1, *n - 1);
  if (up.starts_with("NUMPAD"))
    if (auto d = digit(up.substr(6))) return offset(Numpad0, *d);
  if (up.starts_with("NUM"))
    if (auto d = digit(up.substr(3))) return offset(Numpad0, *d);
  for (const auto& entry : kNamedKeys)
    if (entry.name == up) return entry.key;
  return std::nullopt;
}

// Full Unicode upper-casing, so that matching ignores letter case the way the
// settings window's texts and hand-edited files expect.
std::string to_upper(std::string_view text) {
  std::string out;
  // The root locale keeps the result independent of the user's language. Under Turkish rules "i"
  // becomes a dotted capital, and "shift" would no longer match SHIFT.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::optional<Modifier> modifier_from_upper(std::string_view up) {
  if (up == "SHIFT") return Modifier::Shift;
  if (up == "CTRL" || up == "CONTROL") return Modifier::Control;
  if (up == "ALT" || up == "OPTION") return Modifier::Option;
  // The "or control" spellings always give Command here, so "CmdOrCtrl+A" and "Super+A" have the
  // same id and "Ctrl+A" a different one.
  if (up == "SUPER" || up == "CMD" || up == "COMMAND" || up == "CMDORCTRL" || up == "CMDORCONTROL" ||
      up == "COMMANDORCTRL" || up == "COMMANDORCONTROL")
    return Modifier::Command;
  return std::nullopt;
}

// The error keeps the piece as written, not its upper-cased form, so messages show what the user
// typed.
std::expected<Key, HotkeyParseError> parse_key(std::string_view piece) {
  if (auto key = key_from_upper(to_upper(piece))) return *key;
  return std::unexpected(HotkeyParseError{HotkeyParseError::Kind::UnsupportedKey, std::string(piece)});
}

}  // namespace

std::string HotkeyParseError::debug_form() const {
  std::string_view name;
  switch (kind) {
    case Kind::UnsupportedKey:
      name = "UnsupportedKey";
      break;
    case Kind::EmptyToken:
      name = "EmptyToken";
      break;
    case Kind::InvalidFormat:
      name = "InvalidFormat";
      break;
  }
  return fmt::format("{}({})", name, json_read::debug_quoted(text));
}

// As an example, "ctrl + Shift+space" splits into three pieces. The first two set bits 2 and 1,
// giving modifiers 3, and the last sets the key to Space.
std::expected<Combination, HotkeyParseError> parse_hotkey(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t plus = text.find('+', start);
    // A text with n plus signs gives n + 1 pieces, some perhaps empty: "Ctrl++Space" has an empty
    // one in the middle, and an empty text yields a single empty piece.
    pieces.push_back(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  // A lone piece is never tried as a modifier, so "Shift" by itself is reported as an unsupported
  // key.
  if (pieces.size() == 1) {
    auto key = parse_key(text);
    if (!key) return std::unexpected(key.error());
    return Combination{0, *key};
  }

  Combination combination;
  // Needed because Combination starts with Space as its key, so the key field can't tell whether
  // one was given.
  bool have_key = false;
  auto whole = [&](HotkeyParseError::Kind kind) {
    return std::unexpected(HotkeyParseError{kind, std::string(text)});
  };
  for (std::string_view raw : pieces) {
    std::string_view piece = trim_unicode_space(raw);
    // Tested before the check for an earlier key, so "Space+" is reported as EmptyToken, not
    // InvalidFormat.
    if (piece.empty()) return whole(HotkeyParseError::Kind::EmptyToken);
    // The modifiers come first and there is exactly one key.
    if (have_key) return whole(HotkeyParseError::Kind::InvalidFormat);
    std::string upper = to_upper(piece);
    if (auto modifier = modifier_from_upper(upper)) {
      // Repeating a modifier changes nothing: "Ctrl+Ctrl+A" equals "Ctrl+A".
      combination.modifiers |= static_cast<std::uint8_t>(*modifier);
      continue;
    }
    auto key = key_from_upper(upper);
    if (!key)
      return std::unexpected(HotkeyParseError{HotkeyParseError::Kind::UnsupportedKey, std::string(piece)});
    combination.key = *key;
    have_key = true;
  }
  // Reached when every piece was a modifier, as in "Ctrl+Shift".
  if (!have_key) return whole(HotkeyParseError::Kind::InvalidFormat);
  return combination;
}

ShortcutId shortcut_id(const Combination& combination) {
  // Key fits in the low 8 bits, so the modifier bits above can't collide with it. Ctrl+Shift+Space
  // has modifiers 3 and key 71, giving 3 * 256 + 71 = 839. Reordering Key changes the ids.
  return (static_cast<ShortcutId>(combination.modifiers) << 8) | static_cast<ShortcutId>(combination.key);
}

}  // namespace tindlewick::hotkeys
