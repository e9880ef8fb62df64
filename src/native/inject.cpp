/*
 * Works out what to type without touching a display: compute_injection reduces two texts to a
 * Backspace count and the text to insert, and plan_text_delta turns such a pair into single key
 * actions. Both walk the UTF-8 by code point, so one Backspace stands for one code point, not one
 * byte.
 */
#include "native/inject.h"

#include <unicode/utf8.h>

namespace tindlewick::native {

std::vector<InjectAction> plan_text_delta(std::size_t backspaces, std::string_view text) {
  std::vector<InjectAction> actions(backspaces, BackspaceAction{});
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    // Moves i forward even over malformed bytes, for which c is negative, so the loop always ends.
    U8_NEXT(text.data(), i, length, c);
    if (c < 0) c = 0xFFFD;
    if (c == '\n') {
      actions.emplace_back(ReturnAction{});
    } else if (c == '\t' || (c >= 0x20 && !(c >= 0x7F && c < 0xA0))) {
      actions.emplace_back(CharAction{static_cast<char32_t>(c)});
    }
    // Carriage returns and other control characters have no key to type.
  }
  return actions;
}

TextCorrection compute_injection(std::string_view old_text, std::string_view new_text) {
  const auto old_length = static_cast<std::int32_t>(old_text.size());
  const auto new_length = static_cast<std::int32_t>(new_text.size());
  std::int32_t i = 0;  // in old_text
  std::int32_t j = 0;  // in new_text
  for (;;) {
    if (i >= old_length || j >= new_length) break;
    std::int32_t next_i = i;
    std::int32_t next_j = j;
    UChar32 a;
    UChar32 b;
    U8_NEXT(old_text.data(), next_i, old_length, a);
    U8_NEXT(new_text.data(), next_j, new_length, b);
    // Malformed sequences with different bytes can both decode to the same negative value, so they
    // are not counted as shared.
    if (a != b || a < 0) break;
    i = next_i;
    j = next_j;
  }
  // From "héllo" to "hélp" the shared part is "hél", so "p" is inserted after 2 Backspaces.
  TextCorrection out{std::string(new_text.substr(static_cast<std::size_t>(j))), 0};
  while (i < old_length) {
    UChar32 c;
    U8_NEXT(old_text.data(), i, old_length, c);
    ++out.backspaces;
  }
  return out;
}

}  // namespace tindlewick::native
