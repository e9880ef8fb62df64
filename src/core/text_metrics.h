#pragma once
// Word counting for the statistics reported with each dictation.
//
// Chinese and Japanese have no blanks between words, so every CJK ideograph
// and every kana character counts as a word of its own; other text counts by
// its blank-separated stretches that hold a letter or digit. Pure; any thread.

#include <cstdint>
#include <string_view>

namespace tindlewick::text_metrics {

// Counts the words of `text` (UTF-8):
// 1. Split at Unicode white space (the White_Space property), skipping empty
//    pieces.
// 2. In each piece, a character of the ideograph and kana set (Hiragana and
//    Katakana U+3040-30FF, Katakana Phonetic Extensions U+31F0-31FF, CJK
//    Extension A U+3400-4DBF, CJK Unified U+4E00-9FFF, CJK Compatibility
//    U+F900-FAFF, halfwidth Katakana U+FF66-FF9D, CJK Extension B
//    U+20000-2A6DF) counts 1 and ends the stretch before it, which counts 1
//    when it held an alphanumeric character (Alphabetic, or a numeric
//    category Nd/Nl/No). The piece's last stretch counts likewise.
// Stretches of punctuation or symbols alone count nothing. Hangul is not in
// the set. Bytes that are not valid UTF-8 count as a non-alphanumeric
// character. Never fails.
std::uint64_t count_words(std::string_view text);

}  // namespace tindlewick::text_metrics
