/*
 * Checks trimming by the Unicode White_Space property and the test for letters and numbers across
 * scripts.
 */
#include "core/unicode_text.h"

#include <gtest/gtest.h>

namespace tindlewick {
namespace {

TEST(UnicodeText, TrimsWhiteSpacePropertyOnly) {
  // The start column keeps trailing white space: "  word  " becomes "word  " there but "word" when
  // both ends are trimmed.
  const struct {
    const char* text;
    const char* both;
    const char* start;
  } cases[] = {
      {"", "", ""},
      {" \t\n", "", ""},
      {"  word  ", "word", "word  "},
      {"\u00a0\u3000text\u2029", "text", "text\u2029"},
      {"\u200bzero width\u200b", "\u200bzero width\u200b", "\u200bzero width\u200b"},  // not White_Space
      {"\xff bad \xfe", "\xff bad \xfe", "\xff bad \xfe"},  // invalid bytes end the trim
      {" a b ", "a b", "a b "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_space(c.text), c.both) << c.text;
    EXPECT_EQ(trim_unicode_space_start(c.text), c.start) << c.text;
  }
}

TEST(UnicodeText, AlphanumericCoversLettersAndNumbersOfEveryScript) {
  for (char32_t c : {U'a', U'Z', U'7', U'é', U'ß', U'Ж', U'日', U'٣', U'Ⅻ', U'²', U'ª'}) {
    // The value is cast to int for the message because C++20 deletes stream output of char32_t to
    // narrow streams.
    EXPECT_TRUE(is_unicode_alphanumeric(static_cast<UChar32>(c))) << std::hex << static_cast<int>(c);
  }
  // The last value, -1, is no code point at all and must simply give false.
  for (UChar32 c : {UChar32{' '}, UChar32{'-'}, UChar32{'_'}, UChar32{'!'}, UChar32{0xa0}, UChar32{0x20ac},
                    UChar32{0x1f600}, UChar32{-1}}) {
    EXPECT_FALSE(is_unicode_alphanumeric(c)) << std::hex << c;
  }
}

}  // namespace
}  // namespace tindlewick
