// The pure parts of typing: what a text delta posts, and the correction that
// turns typed text into the final one.

#include <gtest/gtest.h>

#include "native/inject.h"

namespace tindlewick::native {
namespace {

// Checks, without a display, how a text change becomes keystrokes: compute_injection finds the
// backspaces and the text to insert, and plan_text_delta turns such a pair into single actions.
// Both count whole characters, not bytes.
TEST(PlanTextDelta, BackspacesComeFirstThenOneActionPerCharacter) {
  const auto plan = plan_text_delta(2, "a\r\nb\t\xF0\x9F\x98\x80");
  // "\r\n" becomes one Return, and the four-byte emoji one character action.
  const std::vector<InjectAction> expected{BackspaceAction{},        BackspaceAction{}, CharAction{U'a'},
                                           ReturnAction{},           CharAction{U'b'},  CharAction{U'\t'},
                                           CharAction{U'\U0001F600'}};
  EXPECT_EQ(plan, expected);
}

TEST(PlanTextDelta, EmptyWithoutBackspacesPostsNothingAndControlsAreDropped) {
  EXPECT_TRUE(plan_text_delta(0, "").empty());
  // A carriage return without a newline is dropped like the other controls; the last two bytes
  // encode the single control U+0085.
  EXPECT_TRUE(plan_text_delta(0, "\r\x01\x7F\xC2\x85").empty());
  EXPECT_EQ(plan_text_delta(3, "").size(), 3u);
}

TEST(PlanTextDelta, InvalidUtf8BecomesTheReplacementCharacter) {
  const std::vector<InjectAction> expected{CharAction{U'x'}, CharAction{U'\uFFFD'}, CharAction{U'y'}};
  EXPECT_EQ(plan_text_delta(0, "x\xFFy"), expected);
}

TEST(ComputeInjection, CountsCharactersNotBytes) {
  struct Case {
    const char* old_text;
    const char* new_text;
    std::size_t backspaces;
    const char* insert;
  };
  // In the first case the common start is "héllo w", so "örld" costs four backspaces although it
  // is five bytes. The two emoji differ only in their last byte, yet are replaced whole.
  const Case cases[] = {
      {"héllo wörld", "héllo world", 4, "orld"},
      {"hello", "hello", 0, ""},
      {"", "abc", 0, "abc"},
      {"abc", "", 3, ""},
      {"日本語", "日本人", 1, "人"},
      {"hi \xF0\x9F\x98\x80", "hi \xF0\x9F\x98\x81!", 1, "\xF0\x9F\x98\x81!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.old_text) + " -> " + c.new_text);
    EXPECT_EQ(compute_injection(c.old_text, c.new_text), (TextCorrection{c.insert, c.backspaces}));
  }
}

}  // namespace
}  // namespace tindlewick::native
