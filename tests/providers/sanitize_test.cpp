/*
 * Feeds pairs of input and output to sanitize_llm_output and compares the result with the text
 * expected. The rows cover trimming, one introductory line, a code fence and surrounding quotes,
 * first alone and then combined. The input takes part because a fence or quotation mark that it
 * begins with itself is left on the output.
 */
#include "providers/sanitize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tindlewick::providers {
namespace {

struct SanitizeCase {
  const char* what;
  // Blanks before its first mark do not count: ` "quoted" input` still begins with a quote, so the
  // output "Hello" keeps its own.
  std::string input;
  std::string output;
  std::string expected;
};

const std::string kFence = "```";
// A named constant also ends the hex escape: in one literal, \x9C followed by the letter a would
// be read as a single, longer escape.
const std::string kOpen = "\xE2\x80\x9C";   // U+201C
const std::string kClose = "\xE2\x80\x9D";  // U+201D
const std::string kNbsp = "\xC2\xA0";       // U+00A0
// This is U+3000 and the next is U+2028, white space that a byte-wise ASCII trim would leave in
// place.
const std::string kIdeographicSpace = "\xE3\x80\x80";
const std::string kLineSeparator = "\xE2\x80\xA8";

// The combined rows fix the order: trim, introductory line, fence, straight quotes, curly quotes,
// each removed at most once. Straight around curly therefore ends as Hi, while curly around
// straight keeps the inner straight quotes, whose turn has passed. Seven backticks lose three at
// each end and leave one; six have nothing between the fences and stay. A fence's first line is
// dropped as a language tag if it has no blank, so json goes and "two words" stays.
TEST(SanitizeLlmOutput, RemovesOnlyTheWrappersTheInputDidNotHave) {
  const std::vector<SanitizeCase> cases = {
      {"surrounding blanks and line feeds", "hello", " \n\t Hello there. \r\n ", "Hello there."},
      {"Unicode white space at both ends", "hello",
       kIdeographicSpace + kNbsp + "Hello" + kLineSeparator + kNbsp, "Hello"},
      {"a zero-width space is not white space", "hello", "\xE2\x80\x8BHello", "\xE2\x80\x8BHello"},
      {"introductory line", "hello", "Here is the cleaned text:\nHello", "Hello"},
      {"introductory line in capitals with punctuation", "hello", "SURE! Here you go:\nHello", "Hello"},
      {"here's with a straight apostrophe", "hello", "Here's your text:\n\n  Hello  ", "Hello"},
      {"certainly with a colon", "hello", "certainly:\nHello", "Hello"},
      {"introductory line with blanks before the colon's end", "x", "  Here is the result:  \nHello",
       "Hello"},
      {"curly apostrophe is not here's", "x", "Here\xE2\x80\x99s the text:\nHello",
       "Here\xE2\x80\x99s the text:\nHello"},
      {"certainly without a colon", "hello", "Certainly\nHello", "Certainly\nHello"},
      {"colon not at the end", "x", "Here's what I changed: commas\nHello",
       "Here's what I changed: commas\nHello"},
      {"one line only", "x", "Here is:", "Here is:"},
      {"only the first line is examined", "x", "Hello\nHere is the text:\nWorld",
       "Hello\nHere is the text:\nWorld"},
      {"at most one line removed", "x", "Sure:\nHere is:\nHello", "Here is:\nHello"},
      {"fence with a language tag", "x", kFence + "json\n{\"a\": 1}\n" + kFence, "{\"a\": 1}"},
      {"fence whose first line has a blank keeps it", "x", kFence + "two words\nmore text\n" + kFence,
       "two words\nmore text"},
      {"fence with an empty first line", "x", kFence + "\nHello\n" + kFence, "Hello"},
      {"fence of nine bytes without a line feed", "x", kFence + "abc" + kFence, "abc"},
      {"six backticks only", "x", "``````", "``````"},
      {"seven backticks", "x", "```````", "`"},
      {"input itself fenced keeps the fence", "  " + kFence + "code" + kFence, kFence + "json\n{}\n" + kFence,
       kFence + "json\n{}\n" + kFence},
      {"straight quotes", "hello", "\"Hello there\"", "Hello there"},
      {"straight quotes with a quotation inside", "x", "\"He said \"hi\" today\"",
       "\"He said \"hi\" today\""},
      {"input begins with a straight quote", " \"quoted\" input", "\"Hello\"", "\"Hello\""},
      {"curly quotes", "x", kOpen + "Hi" + kClose, "Hi"},
      {"curly quotes with blanks inside are trimmed", "x", kOpen + "  Hi " + kClose, "Hi"},
      {"curly quotes with a curly mark inside", "x", kOpen + "a " + kClose + " b" + kClose,
       kOpen + "a " + kClose + " b" + kClose},
      {"input begins with a curly quote", kOpen + "x", kOpen + "Hi" + kClose, kOpen + "Hi" + kClose},
      {"exactly two straight quotes", "x", "\"\"", ""},
      {"one straight quote", "x", "\"", "\""},
      {"one curly opening mark", "x", kOpen, kOpen},
      {"straight around curly", "x", "\"" + kOpen + "Hi" + kClose + "\"", "Hi"},
      {"curly around straight", "x", kOpen + "\"Hi\"" + kClose, "\"Hi\""},
      {"introductory line then a fence", "x", "Here is the JSON:\n" + kFence + "json\n[1]\n" + kFence, "[1]"},
      {"fence then quotes", "x", kFence + "\n\"Hello\"\n" + kFence, "Hello"},
      {"case kept", "x", "  MiXeD Case  ", "MiXeD Case"},
      {"empty output", "x", "", ""},
      {"white space only", "x", " \n" + kNbsp, ""},
  };
  // The label is printed on a mismatch, and EXPECT lets the remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(sanitize_llm_output(c.input, c.output), c.expected) << c.what;
}

}  // namespace
}  // namespace tindlewick::providers
