/*
 * Trims white space and classifies single characters. Both trims walk whole UTF-8 characters and
 * return views into the caller's text, so nothing is copied and the text must outlive the result.
 * They share the forward scan, and the full trim adds a backward one.
 */
#include "core/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tindlewick {
namespace {

// ICU's UTF-8 macros give a negative value for ill-formed bytes, which therefore stop a trim.
bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

std::int32_t skip_leading_space(const std::uint8_t* bytes, std::int32_t end) {
  std::int32_t begin = 0;
  while (begin < end) {
    // Decoding advances a copy, so `begin` still points at the first non-space character when the
    // loop breaks.
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    if (!is_space(c)) break;
    begin = next;
  }
  return begin;
}

}  // namespace

std::string_view trim_unicode_space_start(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return text.substr(
      static_cast<std::size_t>(skip_leading_space(bytes, static_cast<std::int32_t>(text.size()))));
}

std::string_view trim_unicode_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t end = static_cast<std::int32_t>(text.size());
  const std::int32_t begin = skip_leading_space(bytes, end);
  // The backward scan never passes `begin`, so a text of blanks alone, already consumed from the
  // front, gives an empty view.
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (!is_space(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_unicode_alphanumeric(UChar32 c) {
  // ASCII is settled without a property lookup. Negative values from ill-formed input also land
  // here and return false.
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_wide_character(UChar32 c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF01 && c <= 0xFF60) ||
         (c >= 0xFF66 && c <= 0xFF9D) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2A6DF);
}

}  // namespace tindlewick
