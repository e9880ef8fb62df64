/*
 * Checks the pure rules behind the list settings: two validators that accept or refuse a list
 * whole, a normaliser that drops bad paste overrides without an error, and the update of the
 * recent languages. None of them needs the settings fixture, so lists go in and results are
 * compared directly. The tables concentrate on limits, on which error wins when several apply, and
 * on text outside ASCII, where bytes and characters differ.
 */
#include "settings_commands/list_rules.h"

#include <gtest/gtest.h>

namespace tindlewick::settings_commands {
namespace {

// The result is times multiplied by the unit's size in bytes, so a three-byte unit repeated 34
// times gives 102 bytes.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

struct ReplacementCase {
  const char* what;
  std::vector<DictionaryReplacement> rules;
  std::string error;  // empty: accepted
};

// The number of rules is checked first, then the rules one after another. The messages speak of
// characters, but the limit of 100 applies to bytes.
TEST(DictionaryReplacements, CountThenLengthInBytesThenEmptySource) {
  const std::string b100 = repeat("x", 100);
  const std::string b101 = repeat("x", 101);
  const std::string euro34 = repeat("\xe2\x82\xac", 34);        // 34 characters, 102 bytes
  const std::string euro33 = repeat("\xe2\x82\xac", 33) + "x";  // 100 bytes
  std::vector<DictionaryReplacement> hundred(100, {b100, b100});
  // Breaks two limits at once: there is one rule too many, and the rule at index 50 has a text of
  // 101 bytes. The count must be the error reported.
  std::vector<DictionaryReplacement> hundred_one(101, {"a", "b"});
  hundred_one[50].to = b101;
  const std::string count = "Settings error: Too many dictionary replacements (max 100)";
  const std::string length = "Settings error: Dictionary replacement strings must be 100 characters or fewer";
  const std::string empty = "Settings error: Dictionary replacement text to find cannot be empty";
  // An empty to is accepted, which lets a rule delete text, while a from of nothing but blanks,
  // including the no-break space, counts as empty. In the last two cases the earlier bad rule
  // determines the message.
  const std::vector<ReplacementCase> cases = {
      {"none", {}, ""},
      {"100 rules of 100 bytes", hundred, ""},
      {"101 rules, one too long", hundred_one, count},
      {"from of 101 bytes", {{b101, "x"}}, length},
      {"to of 101 bytes", {{"x", b101}}, length},
      {"34 three-byte characters", {{"ok", euro34}}, length},
      {"100 bytes of mixed width", {{euro33, euro33}}, ""},
      {"empty to is allowed", {{"um", ""}}, ""},
      {"empty from", {{"", "x"}}, empty},
      {"blank from", {{" \t\u00a0", "x"}}, empty},
      {"first failing rule decides", {{"a", "b"}, {"", "x"}, {b101, "y"}}, empty},
      {"first failing rule decides (length)", {{"a", "b"}, {b101, "y"}, {"", "x"}}, length},
  };
  for (const auto& c : cases) {
    auto result = validate_replacements(c.rules);
    if (c.error.empty())
      EXPECT_TRUE(result.has_value()) << c.what;
    else
      EXPECT_EQ(result ? std::string("accepted") : result.error().to_string(), c.error) << c.what;
  }
}

TEST(DictionaryVocabulary, CountThenLengthInBytes) {
  std::vector<std::string> hundred(100, repeat("v", 100));
  std::vector<std::string> hundred_one(101, "v");
  // A term of 500 bytes in a list of 101 shows that the count is checked before the lengths.
  hundred_one[0] = repeat("v", 500);
  // The accented letter takes two bytes, so 51 of them make 102 and are refused, while 50 make
  // exactly 100 and pass. Blank terms are allowed here, unlike the from text of a replacement.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {hundred, ""},
      {{"", " "}, ""},  // stored as sent
      {hundred_one, "Settings error: Too many vocabulary terms (max 100)"},
      {{"ok", repeat("\xc3\xa9", 51)}, "Settings error: Vocabulary terms must be 100 characters or fewer"},
      {{repeat("\xc3\xa9", 50)}, ""},
  };
  for (const auto& [terms, error] : cases) {
    auto result = validate_vocabulary(terms);
    EXPECT_EQ(result ? std::string() : result.error().to_string(), error) << terms.size() << " terms";
  }
}

struct OverrideCase {
  const char* what;
  std::vector<PasteOverride> given;
  std::vector<PasteOverride> kept;
};

TEST(PasteOverrides, AreNormalisedFilteredAndDeduplicatedLastWins) {
  // An entry is cleaned and checked before duplicates are removed, so the bogus method for A
  // cannot push out the valid entry for a. Of two valid entries the later survives in its own
  // position, which puts firefox before slack. Lower-casing affects ASCII letters alone. The
  // accented literal is split in two because the d that follows would otherwise be read as part of
  // the hex escape.
  const std::vector<OverrideCase> cases = {
      {"trim and lower-case", {{" Visual Studio Code ", "TYPE"}}, {{"visual studio code", "type"}}},
      {"unicode blanks trimmed", {{"\u00a0kitty\u3000", "\tpaste\n"}}, {{"kitty", "paste"}}},
      {"non-ASCII capitals stay",
       {{"\xc3\x89"
         "diteur",
         "type"}},
       {{"\xc3\x89"
         "diteur",
         "type"}}},
      {"later duplicate wins at its own place",
       {{"Slack", "type"}, {"firefox", "paste"}, {"slack", "paste"}},
       {{"firefox", "paste"}, {"slack", "paste"}}},
      {"bad methods and blank exe dropped",
       {{"a", "typing"}, {"  ", "type"}, {"", "paste"}, {"b", ""}, {"c", "Paste"}},
       {{"c", "paste"}}},
      {"a dropped later entry does not remove an earlier one",
       {{"a", "type"}, {"A", "bogus"}},
       {{"a", "type"}}},
      {"empty list", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_paste_overrides(c.given), c.kept) << c.what;
}

TEST(RecentLanguages, NewestFirstWithoutRepeatsAtMostFive) {
  struct Step {
    const char* chosen;
    std::vector<std::string> after;
  };
  std::vector<std::string> recent{"en"};
  // The steps share one list, so each expectation starts from the previous result. Choosing ja as
  // a sixth language pushes out en, the oldest; choosing it again changes nothing; choosing fr
  // moves it up from last place without losing another. The empty text is stored like a language.
  const std::vector<Step> steps = {
      {"de", {"de", "en"}},
      {"fr", {"fr", "de", "en"}},
      {"de", {"de", "fr", "en"}},
      {"es", {"es", "de", "fr", "en"}},
      {"it", {"it", "es", "de", "fr", "en"}},
      {"ja", {"ja", "it", "es", "de", "fr"}},
      {"ja", {"ja", "it", "es", "de", "fr"}},
      {"fr", {"fr", "ja", "it", "es", "de"}},
      {"", {"", "fr", "ja", "it", "es"}},
  };
  for (const auto& step : steps) {
    remember_language(recent, step.chosen);
    EXPECT_EQ(recent, step.after) << "after choosing '" << step.chosen << "'";
  }
  std::vector<std::string> with_repeats{"a", "b", "a", "c"};  // as a hand-edited file might hold
  // Both copies of a are removed before one is put in front, so the repeat disappears and b and c
  // keep their order.
  remember_language(with_repeats, "a");
  EXPECT_EQ(with_repeats, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tindlewick::settings_commands
