// The byte-level text helpers: UTF-8 checks and lossy conversion, ASCII case
// rules, random bytes and random UUIDs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/random_bytes.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace tindlewick {
namespace {

TEST(Utf8, TellsWellFormedText) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, LossyConversionReplacesEachInvalidSequence) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"plain", "plain"},
           {"Zürich ✓", "Zürich ✓"},
           {"a\xff"
            "b",
            "a\xEF\xBF\xBD"
            "b"},
           {"\xC3", "\xEF\xBF\xBD"},                  // truncated sequence at the end
           {"\xE2\x9C", "\xEF\xBF\xBD"},              // a segment boundary inside a character
           {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong encoding
       }) {
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    EXPECT_EQ(lossy_path_text(std::filesystem::path(c.in)), c.out);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
  }
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lowered("Content-TYPE: Ä @[`{"), "content-type: Ä @[`{");
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"URN:UUID:", "urn:uuid:", true},
      {"abc", "abcd", false},
      {"@", "`", false},  // neighbours of the letter ranges do not fold
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: not ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_TRUE(starts_with_ignoring_ascii_case("Text/HTML; charset=utf-8", "text/html"));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("text", "text/html"));
}

TEST(Uuid, NewIdentifiersAreLowerCaseVersion4AndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_uuid_v4();
    EXPECT_THAT(
        id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(RandomBytes, FillEveryByteOfALargeBufferAfreshEachTime) {
  // Larger than one getrandom call need return at once; a fill that stopped
  // early would leave the zeroed tail.
  std::vector<unsigned char> first(1 << 20), second(1 << 20);
  fill_random_bytes(first);
  fill_random_bytes(second);
  EXPECT_NE(first, second);
  for (const auto* bytes : {&first, &second}) {
    const std::vector<unsigned char> tail(bytes->end() - 64, bytes->end());
    EXPECT_NE(tail, std::vector<unsigned char>(64, 0));
  }
}

TEST(Ascii, TrimsTheCharactersOfTheSetAtBothEnds) {
  const struct {
    std::string_view text;
    std::string_view set;
    std::string_view trimmed;
  } cases[] = {
      {"", kAsciiSpace, ""},
      {" \t\n\r\f\v", kAsciiSpace, ""},
      {"\t a b \r\n", kAsciiSpace, "a b"},
      {"\va\f", kAsciiSpace, "a"},
      {"\u00A0a\u00A0", kAsciiSpace, "\u00A0a\u00A0"},  // no-break space is not ASCII
      {" \ttext/html; q=1\t ", kAsciiBlanks, "text/html; q=1"},
      {"\r\nvalue\r\n", kAsciiBlanks, "\r\nvalue\r\n"},  // blanks are space and tab only
      {"\f model \n", " \t\r\n", "\f model"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ascii(c.text, c.set), c.trimmed) << c.text;
  EXPECT_EQ(trim_ascii("\n x \n"), "x");
}

}  // namespace
}  // namespace tindlewick
