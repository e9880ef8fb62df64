/*
 * Checks the text side of transcription: cleaning the start of a result, recognising text that
 * stands for no speech, and building a vocabulary prompt within a cost budget. The first two run
 * as parameterized tables, one test per row. The prompt tests rest on text_cost, whose values
 * explain how many terms fit, and on the English frame, which takes its share of the same budget.
 */
#include "whisper/text_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tindlewick::whisper::text_filters {
namespace {

struct CleanCase {
  std::string input;
  std::string expected;
};

class CleanTranscription : public ::testing::TestWithParam<CleanCase> {};

// Stripping repeats until something worth keeping is reached, so mixed runs of marks and spaces go
// together. A lone hyphen or full stop directly before a letter stays, as in "-hello" and
// ".hello", while a comma or an ellipsis there is removed. Text made up of such marks becomes
// empty, and closing punctuation is untouched.
TEST_P(CleanTranscription, StripsStrayPunctuationFromTheStartOnly) {
  EXPECT_EQ(clean_transcription(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanTranscription,
    ::testing::Values(CleanCase{"... hello", "hello"}, CleanCase{"— hello", "hello"},
                      CleanCase{"– hello", "hello"}, CleanCase{"…hello", "hello"},
                      CleanCase{",hello", "hello"}, CleanCase{"- hello", "hello"},
                      CleanCase{"-hello", "-hello"}, CleanCase{".hello", ".hello"}, CleanCase{"?", ""},
                      CleanCase{"  ,  . hi.", "hi."}, CleanCase{"", ""}, CleanCase{"   ", ""},
                      CleanCase{"! ? . really?", "really?"}, CleanCase{"......hi", "hi"},
                      CleanCase{"....", ""}, CleanCase{"Hello there...", "Hello there..."},
                      // Non-breaking and ideographic spaces are white space too.
                      CleanCase{"\u00A0,\u3000hello", "hello"}, CleanCase{"- \u2014 , hi", "hi"}));

// Each text carries two expected answers, because the same words can be rejected in an unconfident
// recording and kept in a confident one.
struct HallucinationCase {
  std::string input;
  bool when_unconfident;
  bool when_confident;
};

class IsHallucination : public ::testing::TestWithParam<HallucinationCase> {};

TEST_P(IsHallucination, DependsOnTextAndConfidence) {
  const auto& c = GetParam();
  EXPECT_EQ(is_hallucination(c.input, false), c.when_unconfident) << "unconfident: " << c.input;
  EXPECT_EQ(is_hallucination(c.input, true), c.when_confident) << "confident: " << c.input;
}

// Rows with true, true are sound descriptions, music notes and viewing credits, rejected whatever
// the confidence. Rows with true, false are short phrases people really say, such as "Thank you.",
// so confident speech keeps them. "(" alone is no description, since one character cannot both
// open and close it, but "()" is. Empty text and bare dots are not reported here either.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsHallucination,
    ::testing::Values(HallucinationCase{"[Music]", true, true}, HallucinationCase{"(applause)", true, true},
                      HallucinationCase{"*laughs*", true, true},
                      HallucinationCase{" [BLANK_AUDIO] ", true, true},
                      // An inner bracket is not one description; the rest of the rules decide.
                      HallucinationCase{"[a] [b]", false, false}, HallucinationCase{"(a) (b)", false, false},
                      HallucinationCase{"*a* *b*", false, false}, HallucinationCase{"♪ ♪", true, true},
                      HallucinationCase{"♫♬", true, true}, HallucinationCase{"♪ la la ♪", false, false},
                      HallucinationCase{"Thanks for watching!", true, true},
                      HallucinationCase{"THANK YOU FOR WATCHING.", true, true},
                      HallucinationCase{"Thank you.", true, false}, HallucinationCase{"so", true, false},
                      HallucinationCase{"Bye!", true, false}, HallucinationCase{"the end", true, false},
                      HallucinationCase{"Thank you very much!", true, false},
                      HallucinationCase{"ありがとうございました。", true, false},
                      HallucinationCase{"감사합니다", true, false}, HallucinationCase{"...", false, false},
                      HallucinationCase{"", false, false}, HallucinationCase{"(", false, false},
                      HallucinationCase{"()", true, true},
                      // Full-width and ideographic punctuation is trimmed like ASCII.
                      HallucinationCase{"谢谢观看！", true, true},
                      HallucinationCase{"ご視聴ありがとうございました。", true, true},
                      HallucinationCase{"，谢谢大家收看？", true, true},
                      HallucinationCase{"Subtitles by the Amara.org community", true, true},
                      HallucinationCase{"Untertitel im Auftrag des ZDF, 2021", false, false},
                      HallucinationCase{"СПАСИБО ЗА ПРОСМОТР!", true, true},
                      // Upper-case dotted I lower-cases to "i" + U+0307.
                      HallucinationCase{"İzlediğiniz için teşekkür ederim.", true, true},
                      HallucinationCase{"Izlediğiniz için teşekkürler", true, true},
                      HallucinationCase{"Gracias por ver el vídeo", true, true},
                      // Phrases only match whole.
                      HallucinationCase{"so I went home", false, false},
                      HallucinationCase{"thanks for watching the game", false, false},
                      HallucinationCase{"Hello, world.", false, false}));

// ASCII characters are counted together and divided by three, rounding up; each other character
// adds one. "Kubernetes" has ten ASCII characters, so 4; "Zürich" has five, so 2, plus 1 for the
// ü, so 3.
TEST(TextCost, CountsAsciiInThirdsAndOtherCharactersWhole) {
  EXPECT_EQ(text_cost(""), 0u);
  EXPECT_EQ(text_cost("a"), 1u);
  EXPECT_EQ(text_cost("abc"), 1u);
  EXPECT_EQ(text_cost("abcd"), 2u);
  EXPECT_EQ(text_cost("Kubernetes"), 4u);
  EXPECT_EQ(text_cost("Zürich"), 3u);
  EXPECT_EQ(text_cost("東京"), 2u);
  // These 41 units come out of the budget of 200, which leaves the 159 for English terms that the
  // budget test below relies on.
  EXPECT_EQ(text_cost(kEnglishFramePrefix) + text_cost(kEnglishFrameSuffix), 41u);
}

// Distinct terms of cost 4 + 1 each: ten ASCII characters.
std::vector<std::string> terms_of_cost_five(int count) {
  std::vector<std::string> terms;
  for (int i = 0; i < count; ++i) {
    // Starting at 100 keeps the number at three digits, so the cost per term stays the same for
    // the counts used here.
    std::string number = std::to_string(100 + i);
    terms.push_back("keyword" + number);
  }
  return terms;
}

TEST(BuildVocabPrompt, JoinsTrimmedNonEmptyTermsWithoutFrameForOtherLanguages) {
  const std::vector<std::string> vocabulary{"  Kubernetes ", "", "Zürich"};
  // The two numbers are terms used and usable terms. The blank entry counts in neither, so three
  // entries give 2 and 2.
  EXPECT_EQ(build_vocab_prompt(vocabulary, "de"), (VocabPrompt{"Kubernetes, Zürich", 2, 2}));
  EXPECT_EQ(build_vocab_prompt(vocabulary, "auto"), (VocabPrompt{"Kubernetes, Zürich", 2, 2}));
}

TEST(BuildVocabPrompt, FramesTheTermsForExactlyEnglish) {
  const std::vector<std::string> vocabulary{"  Kubernetes ", "", "Zürich"};
  EXPECT_EQ(build_vocab_prompt(vocabulary, "en"),
            (VocabPrompt{"Hello, welcome. Important terms: Kubernetes, Zürich. This is a clear, "
                         "well-punctuated transcription with proper capitalization and grammar.",
                         2, 2}));
  // The language code is compared exactly: neither another case nor a regional variant gets the
  // frame.
  for (const char* language : {"EN", "en-US"})
    EXPECT_EQ(build_vocab_prompt(vocabulary, language).prompt, "Kubernetes, Zürich") << language;
}

TEST(BuildVocabPrompt, StopsAtTheFirstTermOverTheBudget) {
  // English: 159 units for terms; 31 * 5 = 155 fits, the 32nd makes 160.
  auto english = build_vocab_prompt(terms_of_cost_five(32), "en");
  EXPECT_EQ(english.terms_used, 31u);
  EXPECT_EQ(english.usable_terms, 32u);
  EXPECT_TRUE(english.prompt.starts_with(kEnglishFramePrefix));
  EXPECT_TRUE(english.prompt.ends_with(kEnglishFrameSuffix));
  // Index 31 is the 32nd term, the first one left out.
  EXPECT_EQ(english.prompt.find(terms_of_cost_five(32)[31]), std::string::npos);

  // Other languages: the whole 200 units, so 40 terms of 5 fit exactly.
  auto german = build_vocab_prompt(terms_of_cost_five(41), "de");
  EXPECT_EQ(german.terms_used, 40u);
  EXPECT_EQ(german.usable_terms, 41u);

  // Later, cheaper terms are not tried once one term does not fit.
  auto vocabulary = terms_of_cost_five(31);
  vocabulary.push_back(std::string(20, 'x'));  // cost 8
  vocabulary.push_back("a");                   // cost 2, would fit
  // After 31 terms the cost is 155. The long term would make 163, over 159, and ends the loop,
  // although "a" would have made just 157. Both still count as usable, hence 33.
  auto stopped = build_vocab_prompt(vocabulary, "en");
  EXPECT_EQ(stopped.terms_used, 31u);
  EXPECT_EQ(stopped.usable_terms, 33u);
}

// 600 ASCII characters cost 200, and the extra unit per term makes 201, one over even the unframed
// budget. "small" would fit but is not reached. With no term accepted the English frame is left
// out too, so the prompt is empty rather than a frame around nothing.
TEST(BuildVocabPrompt, AFirstTermOverTheBudgetGivesNoPrompt) {
  const std::vector<std::string> vocabulary{std::string(600, 'x'), "small"};
  EXPECT_EQ(build_vocab_prompt(vocabulary, "en"), (VocabPrompt{"", 0, 2}));
  EXPECT_EQ(build_vocab_prompt(vocabulary, "de"), (VocabPrompt{"", 0, 2}));
  EXPECT_EQ(build_vocab_prompt({}, "en"), (VocabPrompt{"", 0, 0}));
  // Terms of white space trim to nothing and are not usable, so the result equals that of an empty
  // vocabulary.
  EXPECT_EQ(build_vocab_prompt({" ", "\t"}, "de"), (VocabPrompt{"", 0, 0}));
}

}  // namespace
}  // namespace tindlewick::whisper::text_filters
