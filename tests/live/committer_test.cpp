// The live word committer and the correction keystrokes, as tables: each row
// is a sequence of hypotheses fed to one committer and the last step's result.

#include "live/committer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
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

// A long dictation decoded the way live typing decodes it: every tick the
// newest 30 s at most, so that from 30 s on each hypothesis begins a little
// later in the utterance than the one before.
struct SlidingCase {
  std::string name;
  double decode_seconds;  // how long one decode takes (ticks are 0.7 s apart after it)
  bool cut_first_word;    // the window's start falls inside a word, heard as a fragment
  double pause_at = 0.0;  // a silence of `pause_seconds` after this many seconds of speech
  double pause_seconds = 0.0;
  friend void PrintTo(const SlidingCase& c, std::ostream* os) { *os << c.name; }
};

class SlidingWindow : public ::testing::TestWithParam<SlidingCase> {
 protected:
  static constexpr double kSpeechSeconds = 90.0;
  static constexpr double kWindowSeconds = 30.0;
  static constexpr double kWordSeconds = 0.4;  // 2.5 words a second
  static constexpr double kRate = 16'000.0;

  struct Word {
    std::string text;
    double from;
    double to;
  };

  // 90 s of speech drawn with repeats from a small vocabulary.
  static std::vector<Word> speech(const SlidingCase& c) {
    static const std::vector<std::string> vocabulary{
        "the",   "a",     "and",    "we",      "said",     "that", "it",       "was",    "meeting", "report",
        "next",  "week",  "budget", "numbers", "look",     "good", "team",     "should", "review",  "plan",
        "after", "lunch", "then",   "send",    "notes",    "to",   "everyone", "before", "friday",  "draft",
        "so",    "maybe", "check",  "again",   "tomorrow", "with", "sales",    "first",  "quarter", "today"};
    std::mt19937 draw(2024);
    std::vector<Word> words;
    double at = 0.0;
    while (at < kSpeechSeconds) {
      if (c.pause_seconds > 0 && at >= c.pause_at && at < c.pause_at + kWordSeconds) at += c.pause_seconds;
      words.push_back({vocabulary[draw() % vocabulary.size()], at, at + 0.3});
      at += kWordSeconds;
    }
    return words;
  }

  // What the model says for [begin, end): the words heard whole, the first
  // one capitalised and a full stop after the last, as Whisper writes; a word
  // cut by the window's start is heard as its second half.
  static std::string hypothesis(const std::vector<Word>& words, double begin, double end, bool cut) {
    std::vector<std::string> said;
    for (const auto& w : words) {
      if (w.to > end) break;
      if (w.from >= begin) {
        said.push_back(w.text);
      } else if (cut && w.to > begin && w.text.size() > 1) {
        said.push_back(w.text.substr(w.text.size() / 2));
      }
    }
    if (said.empty()) return {};
    said.front()[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said.front()[0])));
    said.back() += '.';
    std::string out;
    for (const auto& w : said) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  static std::string first_words(const std::vector<Word>& words, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < words.size(); ++i) out += (i ? " " : "") + words[i].text;
    return out;
  }
};

TEST_P(SlidingWindow, KeepsCommittingTheUtteranceInOrder) {
  const auto& c = GetParam();
  const auto words = speech(c);
  const double end_of_speech = words.back().to + 1.0;
  const double hop = 0.7 + c.decode_seconds;
  Committer committer;
  double heard = 0.0;
  while (heard + hop <= end_of_speech) {
    heard += hop;
    const double begin = std::max(0.0, heard - kWindowSeconds);
    const std::string text = hypothesis(words, begin, heard, c.cut_first_word);
    if (text.empty()) continue;  // a tick that hears nothing is skipped
    (void)committer.observe(
        text, HeardSpan{static_cast<std::size_t>(begin * kRate), static_cast<std::size_t>(heard * kRate)});
    const auto& committed = committer.committed_tokens();
    // Only what was said, in the order it was said, nothing twice.
    ASSERT_TRUE(norm_eq(committed, tokenize(first_words(words, committed.size()))))
        << "at " << heard << " s: " << join_tokens(committed);
  }
  // Every word said more than three ticks before the end stands committed.
  std::size_t settled = 0;
  while (settled < words.size() && words[settled].to < heard - 3 * hop) ++settled;
  EXPECT_GE(committer.committed_tokens().size(), settled)
      << "words said by " << heard - 3 * hop << " s: " << settled;
}

INSTANTIATE_TEST_SUITE_P(Committer, SlidingWindow,
                         ::testing::Values(SlidingCase{"FastDecodes", 0.3, false},
                                           SlidingCase{"SlowDecodes", 4.0, false},
                                           SlidingCase{"WindowCutsAWord", 0.5, true},
                                           SlidingCase{"SlowDecodesCuttingWords", 3.0, true},
                                           SlidingCase{"PauseLongerThanTheWindow", 0.5, true, 25.0, 40.0}),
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
