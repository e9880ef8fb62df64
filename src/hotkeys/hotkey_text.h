#pragma once
// The hotkey text format: modifier words and one key name joined by "+", for
// example "Ctrl+Shift+Space". Texts are stored exactly as the user gave them;
// two hotkeys are the same when their parsed combinations have the same
// shortcut id, whatever their letter case, name variants or modifier order.
// Everything here is pure and may be called from any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tindlewick::hotkeys {

// Modifier bits of a combination. "Command" is the Super key on Linux.
enum class Modifier : std::uint8_t {
  Shift = 1 << 0,
  Control = 1 << 1,
  Option = 1 << 2,
  Command = 1 << 3,
};

// One key per physical meaning; every accepted name variant maps to one value.
enum class Key : std::uint8_t {
  // clang-format off
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Backquote, Backslash, BracketLeft, BracketRight, Comma, Equal, Minus, Period, Quote, Semicolon, Slash,
  Space, Enter, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  CapsLock, PrintScreen, ScrollLock, Pause, Escape,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumLock, NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter, NumpadEqual,
  AudioVolumeUp, AudioVolumeDown, AudioVolumeMute,
  MediaPlay, MediaPause, MediaPlayPause, MediaStop, MediaTrackNext, MediaTrackPrevious,
  // clang-format on
};

// The parsed form of a hotkey text: a set of Modifier bits and one key.
struct Combination {
  std::uint8_t modifiers = 0;
  Key key = Key::Space;

  bool has(Modifier m) const { return (modifiers & static_cast<std::uint8_t>(m)) != 0; }
  bool operator==(const Combination&) const = default;
};

// Why a text is not a hotkey. The debug form is what logs and rejection
// messages quote, e.g. UnsupportedKey("Foo") or EmptyToken("Ctrl++Space").
struct HotkeyParseError {
  enum class Kind { UnsupportedKey, EmptyToken, InvalidFormat };
  Kind kind;
  // The offending piece as written (UnsupportedKey) or the whole text.
  std::string text;

  // Kind name followed by the text as a quoted, escaped string literal.
  std::string debug_form() const;
  bool operator==(const HotkeyParseError&) const = default;
};

// Parses a hotkey text. The pieces between "+" are trimmed of Unicode white
// space; a text without "+" must be a bare key name and is not trimmed.
// Modifier words and key names are matched in any letter case.
std::expected<Combination, HotkeyParseError> parse_hotkey(std::string_view text);

// A number derived from the combination alone; equal combinations have equal
// ids, different ones different ids. The global-shortcut service reports it
// with every press and release.
using ShortcutId = std::uint32_t;
ShortcutId shortcut_id(const Combination& combination);

}  // namespace tindlewick::hotkeys
