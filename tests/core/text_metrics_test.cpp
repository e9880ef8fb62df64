/*
 * Checks count_words against a table of texts in which blank-separated words count once and
 * ideographs or kana count singly, with punctuation, symbols and malformed bytes as edge cases.
 */
#include "core/text_metrics.h"

#include <gtest/gtest.h>

namespace tindlewick::text_metrics {
namespace {

TEST(CountWords, CountsBlankSeparatedWordsAndEachIdeographOrKana) {
  // An ideograph also ends the word before it: "Hello", one kanji and "World" give 1 + 1 + 1 = 3
  // without any blank. A stretch with no letter or number adds nothing, so "one - two" is 2.
  // Hangul is counted by blanks, not by syllable. In the extension B row the first two code points
  // add one each and the third adds none. An invalid byte does not split a word, so "ok\xffok"
  // stays 1.
  const struct {
    const char* text;
    std::uint64_t words;
    const char* what;
  } cases[] = {
      {"", 0, "empty text"},
      {"  \t\n ", 0, "white space only"},
      {"Hello, world!", 2, "punctuation glued to words"},
      {"one - two", 2, "a lone dash"},
      {"one \u2026 two", 2, "an ellipsis"},
      {"one \U0001F600 two", 2, "an emoji"},
      {"one \u2014\u2014 two!!", 2, "a stretch of symbols"},
      {"\u65e5\u672c\u8a9e", 3, "three kanji"},
      {"\u65e5\u672c\u8a9eHello", 4, "three kanji glued to a Latin word"},
      {"Hello\u65e5World", 3, "a kanji between two Latin words"},
      {"\u3001\u65e5", 1, "an ideographic comma is outside the set and not alphanumeric"},
      {"\u30fb", 1, "the katakana middle dot lies in the kana block"},
      {"\uc548\ub155\ud558\uc138\uc694 \ubc18\uac11\uc2b5\ub2c8\ub2e4 \uc5ec\ub7ec\ubd84", 3,
       "a Korean sentence of three words"},
      {"\uff76\uff80\uff76\uff85", 4, "halfwidth katakana count one each"},
      {"\u30fc", 1, "the prolonged sound mark"},
      {"\u30b3\u30fc\u30d2\u30fc", 4, "katakana with prolonged sound marks"},
      {"a\u00a0b", 2, "a no-break space separates"},
      {"a\u3000b", 2, "an ideographic space separates"},
      {"a\u2028b\u0085c\u202fd", 4, "line separator, next line and narrow no-break space separate"},
      {"a\u200bb", 1, "a zero-width space does not separate"},
      {"3.14", 1, "a decimal number"},
      {"don't", 1, "an apostrophe inside a word"},
      {"well-known", 1, "a hyphenated word"},
      {"\u00aa", 1, "the feminine ordinal indicator is alphabetic"},
      {"\u00a9", 0, "the copyright sign is not"},
      {"\u00bd \u2167", 2, "numeric categories No and Nl"},
      {"\u0661\u0662", 1, "Arabic-Indic digits"},
      {"caf\u00e9 na\u00efve \u00fcber", 3, "accented Latin"},
      {"\U00020000\U0002A6DF\U0002A6E0", 2, "extension B bounds; the next code point is outside the set"},
      {"\uf900x", 2, "a compatibility ideograph then a letter"},
      {"\xff\xfe", 0, "bytes that are not UTF-8"},
      {"ok\xffok", 1, "a bad byte inside a word"},
  };
  // The description is printed on failure because many of the texts are unreadable or invisible in
  // a terminal.
  for (const auto& c : cases) EXPECT_EQ(count_words(c.text), c.words) << c.what;
}

}  // namespace
}  // namespace tindlewick::text_metrics
