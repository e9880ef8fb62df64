#include "dictation/replacements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tindlewick::dictation {
namespace {

struct Case {
  std::vector<DictionaryReplacement> rules;
  std::string text;
  std::string expected;
};

TEST(ReplacementsTest, Table) {
  const std::vector<Case> cases{
      // Whole utterance.
      {{{"period", "."}}, " Period. ", "."},
      {{{"period", "."}}, "the period ended", "the . ended"},
      {{{"um", ""}}, "Um?", ""},
      {{{"um", ""}}, "um, well", ", well"},
      {{{"um", ""}}, "um..", ".."},  // two marks: not the whole utterance
      {{{"new line", "\n"}}, "New line!\n", "\n"},
      {{{"a", "b"}, {"b", "c"}}, "say a now", "say c now"},
      {{{"a", "b"}, {"b", "c"}}, "a.", "b"},
      // Phrases and boundaries.
      {{{"gonna", "going to"}}, "I'm Gonna go, GONNA run", "I'm going to go, going to run"},
      {{{"gonna", "going to"}}, "gonnas", "gonnas"},
      {{{"x++", "X plus plus"}}, "x++11", "X plus plus11"},
      {{{"x++", "X plus plus"}}, "abx++", "abx++"},
      {{{"$5", "five dollars"}}, "pay $5 now", "pay five dollars now"},
      {{{"$5", "five dollars"}}, "pay $50 now", "pay $50 now"},
      {{{"a.b", "x"}}, "a.b acb", "x acb"},  // metacharacters are literal
      {{{"(c)", "©"}}, "Copyright (C) 2024", "Copyright © 2024"},
      // The replacement text is inserted as it stands.
      {{{"price", "$1"}}, "the price rose", "the $1 rose"},
      {{{"price", "\\1 and ${0} and $&"}}, "the price rose", "the \\1 and ${0} and $& rose"},
      // Unicode: case folding and word boundaries.
      {{{"Äpfel", "apples"}}, "ÄPFEL und äpfel", "apples und apples"},
      {{{"café", "coffee"}}, "un café noir", "un coffee noir"},
      {{{"café", "coffee"}}, "cafés", "cafés"},
      {{{"über", "over"}}, "drüber über", "drüber over"},
      {{{"k", "K!"}}, "\u212a k", "K! K!"},  // Kelvin sign folds to k
      {{{"straße", "road"}}, "Straße", "road"},
      {{{"hello", "hi"}}, "\u00a0hello\u3000", "hi"},  // Unicode white space around a whole utterance
      {{{"日本", "Japan"}}, "日本語", "日本語"},       // ideographs are word characters
      {{{"日本", "Japan"}}, "in 日本.", "in Japan."},
      // Empty `from` (from old files) and unbuildable rules are skipped.
      {{{"", "X"}}, "", ""},
      {{{"", "X"}}, "abc.", "abc."},
      {{{"", "X"}, {"b", "B"}}, "a b c", "a B c"},
      {{{"\xff", "X"}, {"b", "B"}}, "a b c", "a B c"},
      {{}, "Unchanged text", "Unchanged text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(apply_replacements(c.text, c.rules), c.expected) << '\'' << c.text << '\'';
  }
}

TEST(ReplacementsTest, EndOfTextIsTheWholeTextNotALine) {
  EXPECT_EQ(apply_replacements("x\n", {{"x", "y"}}), "y");            // trailing white space is allowed
  EXPECT_EQ(apply_replacements("x\nmore", {{"x", "y"}}), "y\nmore");  // phrase pass, not whole
}

TEST(ReplacementsTest, InvalidUtf8InTheTextDoesNotStopTheRules) {
  EXPECT_EQ(apply_replacements("ok \xff gonna", {{"gonna", "going to"}}), "ok \xff going to");
}

}  // namespace
}  // namespace tindlewick::dictation
