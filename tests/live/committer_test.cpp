// The live word committer and the correction keystrokes, as tables: each row
// is a sequence of hypotheses fed to one committer and the last step's result.

#include "live/committer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/inject.h"

namespace tindlewick::live::committer {
namespace {

struct CommitCase {
  std::string name;
  std::vector<std::string> committed_first;  // hypotheses that set up the committed words
  std::string hypothesis;
  CommitResult expected;
};

// Feeds a hypothesis twice, so that every word of it is committed.
std::vector<std::string> commit(const std::string& words) { return {words, words}; }

class CommitTable : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitTable, LastStep) {
  const auto& c = GetParam();
  Committer committer;
  for (const auto& h : c.committed_first) (void)committer.observe(h);
  EXPECT_EQ(committer.observe(c.hypothesis), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Committer, CommitTable,
    ::testing::Values(
        CommitCase{"FirstHypothesisIsAllTail", {}, "hello world", {"", "hello world", false, true}},
        CommitCase{"AgreementFromTheStartCommits",
                   {"hello world"},
                   "hello world how",
                   {"hello world", "how", false, true}},
        CommitCase{"CaseAndPunctuationStillAnchor",
                   {"hello world", "hello world how"},
                   "Hello, world",
                   {"hello world", "", false, true}},
        CommitCase{"ThreeTokenWindowFindsShiftedHypothesis",
                   commit("the cat sat on the mat"),
                   "on the mat and",
                   {"the cat sat on the mat", "and", false, true}},
        CommitCase{"AmbiguousSingleTokenMatchResets",
                   commit("big dog"),
                   "the dog saw the dog",
                   {"big dog", "", false, false}},
        CommitCase{"SingleTokenMatchAnchorsWhenUnique",
                   commit("big dog"),
                   "a dog ran",
                   {"big dog", "ran", false, true}},
        CommitCase{"MatchTooFarAwayResets",
                   commit("a b c d e f g h i j"),
                   "a b c h i j x",
                   {"a b c d e f g h i j", "", false, false}},
        CommitCase{"MatchWithinThreeAnchors",
                   commit("a b c d e f g h i j"),
                   "d e f g h i j k",
                   {"a b c d e f g h i j", "k", false, true}},
        CommitCase{"CjkTokensAreGlued", {}, "東京です", {"", "東京です", false, true}},
        CommitCase{"CjkCommitsCharacterByCharacter", {"東京"}, "東京です", {"東京", "です", true, true}},
        CommitCase{"LatinThenCjkInOneWord", {"hello世界"}, "hello世界 ok", {"hello世界", "ok", false, true}},
        CommitCase{
            "EmojiStaysInItsWord", {"nice 👍 work"}, "nice 👍 work done", {"nice 👍 work", "done", false, true}},
        CommitCase{"CommittedWordsAreNeverWithdrawn",
                   commit("one two three"),
                   "one too three four",
                   {"one two three", "four", false, true}}),
    [](const auto& info) { return info.param.name; });

TEST(Tokenizer, WideCharactersAreTokensGluedToTheirWord) {
  const std::vector<Token> expected{{"hello", false}, {"世", true},  {"界", true},
                                    {"x", false},     {"か", false}, {"な", true}};
  EXPECT_EQ(tokenize("  hello世界\u00A0x\u3000かな "), expected);
  EXPECT_EQ(join_tokens(tokenize("日本語 text 日本")), "日本語 text 日本");
  // Hangul is written with spaces: a word like any other.
  EXPECT_EQ(tokenize("안녕 하세요").size(), 2u);
}

TEST(NormEq, IgnoresCasePunctuationAndGlueButNotLength) {
  EXPECT_TRUE(norm_eq(tokenize("Straße, ÉTÉ"), tokenize("straße été")));
  EXPECT_TRUE(norm_eq({{"...", false}}, {{"...", true}}));
  EXPECT_FALSE(norm_eq({{"...", false}}, {{"!!!", false}}));
  EXPECT_FALSE(norm_eq(tokenize("a b"), tokenize("a")));
}

TEST(FullText, JoinsCommittedAndTail) {
  EXPECT_EQ(full_text("hello", "world", false), "hello world");
  EXPECT_EQ(full_text("東京", "です", true), "東京です");
  EXPECT_EQ(full_text("", "tail", false), "tail");
  EXPECT_EQ(full_text("done", "", false), "done");
}

struct CorrectionCase {
  std::string old_text;
  std::string new_text;
  native::TextCorrection expected;
};

TEST(Correction, CountsCharactersNotBytes) {
  const std::vector<CorrectionCase> cases{
      {"héllo wörld", "héllo world", {"orld", 4}}, {"same", "same", {"", 0}},  {"", "typed", {"typed", 0}},
      {"東京です", "東京でした", {"した", 1}},     {"ok 👍", "ok 👌", {"👌", 1}}, {"erase me", "", {"", 8}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(native::compute_injection(c.old_text, c.new_text), c.expected)
        << c.old_text << " → " << c.new_text;
}

}  // namespace
}  // namespace tindlewick::live::committer
