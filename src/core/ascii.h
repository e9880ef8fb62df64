#pragma once
// ASCII-only case rules and trimming, for protocol text (header names and
// values, URL schemes and hosts, UUID prefixes, application names, files the
// system writes). Letters outside A-Z are left as
// they are; for Unicode case use ICU. Pure; any thread.

#include <algorithm>
#include <string>
#include <string_view>

namespace tindlewick {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

inline bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The C locale's white space, and the blanks (space and tab) around HTTP
// header values.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";
inline constexpr std::string_view kAsciiBlanks = " \t";

// `text` without the leading and trailing characters that are in `set`.
constexpr std::string_view trim_ascii(std::string_view text, std::string_view set = kAsciiSpace) {
  const auto first = text.find_first_not_of(set);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

}  // namespace tindlewick
