#pragma once
// Small Unicode character rules shared by the text handling of several areas,
// over ICU. Pure; any thread. Invalid UTF-8 sequences count as ordinary
// (non-space, non-alphanumeric) characters.

#include <unicode/umachine.h>

#include <string_view>

namespace tindlewick {

// Removes characters with the Unicode White_Space property (tab to carriage
// return, blank, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000) from both ends of a UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);
// The same, from the start only.
std::string_view trim_unicode_space_start(std::string_view text);

// Letters (the Alphabetic property) and numbers (decimal digits, letter
// numbers, other numbers).
bool is_unicode_alphanumeric(UChar32 c);

// Characters written without spaces between words, each one a word of its
// own for live typing and never separated by a space from a previous
// dictation: CJK symbols and punctuation, kana, fullwidth forms, halfwidth
// katakana and the CJK ideographs (Hangul is not among them).
bool is_wide_character(UChar32 c);

}  // namespace tindlewick
