/*
 * Counts words in one forward pass over the UTF-8 text. The only state is the running count and a
 * flag telling whether the current stretch has held a letter or digit; white space, an ideograph
 * or kana, and the end of the text each close a stretch.
 */
#include "core/text_metrics.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/unicode_text.h"

namespace tindlewick::text_metrics {
namespace {

bool is_ideograph_or_kana(UChar32 c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9D) ||
         (c >= 0x20000 && c <= 0x2A6DF);
}

}  // namespace

std::uint64_t count_words(std::string_view text) {
  std::uint64_t count = 0;
  // Declared outside the window loop so that a word crossing a window boundary is counted once.
  bool stretch_has_alnum = false;
  // ICU's UTF-8 walk indexes with 32-bit integers: take very long texts in
  // windows that end on a character boundary.
  constexpr std::size_t kWindow = std::size_t{1} << 30;
  while (!text.empty()) {
    std::size_t size = text.size();
    // `text[size]` is the first byte after the window; while it is a continuation byte, the window
    // shrinks, so that no character is split.
    if (size > kWindow) {
      size = kWindow;
      while (size > kWindow - 4 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(size);
    std::int32_t i = 0;
    while (i < length) {
      UChar32 c;
      U8_NEXT(bytes, i, length, c);
      if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
        if (stretch_has_alnum) ++count;
        stretch_has_alnum = false;
      } else if (c >= 0 && is_ideograph_or_kana(c)) {
        // "ab漢c" counts 3: "ab" is closed here, the ideograph adds one, and "c" is added after the
        // loop.
        if (stretch_has_alnum) ++count;
        ++count;
        stretch_has_alnum = false;
      } else if (c >= 0 && is_unicode_alphanumeric(c)) {
        stretch_has_alnum = true;
      }
    }
    text.remove_prefix(size);
  }
  if (stretch_has_alnum) ++count;
  return count;
}

}  // namespace tindlewick::text_metrics
