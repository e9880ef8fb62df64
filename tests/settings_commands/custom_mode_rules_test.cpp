/*
 * Checks how a mode name becomes an identifier and which names and prompts are accepted, calling
 * the rule functions directly without a fixture or files. The slug is the inner step: the
 * identifier is "custom-" plus the slug, with a number added when that is already taken in the
 * list of modes passed in. Validation is tested separately and yields either the trimmed texts or
 * a settings error.
 */
#include "settings_commands/custom_mode_rules.h"

#include <gtest/gtest.h>

namespace tindlewick::settings_commands {
namespace {

// Non-ASCII text is spelled as UTF-8 bytes. A hex escape takes in every hex digit that follows,
// which is why the ß row splits its literal before the "e".
struct SlugCase {
  const char* name;
  const char* slug;
};

// A run of dropped characters becomes one hyphen, and none is left at either end, so a name of
// punctuation alone gives an empty slug. The İ row shows that characters are sorted after
// lower-casing: the combining dot appears only then, and turns into a hyphen.
TEST(ModeSlug, LowerCasesKeepsLettersOfEveryScriptAndHyphenatesTheRest) {
  const std::vector<SlugCase> cases = {
      {"Email Reply", "email-reply"},
      {"Email  reply!", "email-reply"},
      {"  --Hello,   World--  ", "hello-world"},
      {"!!!", ""},
      {"", ""},
      {"\xc3\x89t\xc3\xa9 Notes", "\xc3\xa9t\xc3\xa9-notes"},  // Été Notes -> été-notes
      {"\xce\x9f\xce\xa3", "\xce\xbf\xcf\x82"},                // ΟΣ: final capital sigma -> ς
      {"\xce\xa3\xce\x9f", "\xcf\x83\xce\xbf"},                // ΣΟ: sigma not at the end -> σ
      {"\xc4\xb0stanbul", "i-stanbul"},  // İ lower-cases to i + a combining dot, which is not alphabetic
      {"\xe4\xbc\x9a\xe8\xad\xb0 2024", "\xe4\xbc\x9a\xe8\xad\xb0-2024"},  // 会議 2024
      {"Step \xe2\x85\xa3 \xc2\xbd", "step-\xe2\x85\xb3-\xc2\xbd"},  // Ⅳ (Nl) lower-cases to ⅳ; ½ (No) kept
      {"a_b.c/d", "a-b-c-d"},
      {"Emoji \xf0\x9f\x98\x80 mode", "emoji-mode"},
      {"Stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e"},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_slug(c.name), c.slug) << c.name;
}

// The first holder of a slug gets no number and the second gets -2. An empty slug follows the same
// rule, giving "custom-" and then "custom--2".
TEST(ModeId, TakesTheFirstFreeNumberedIdentifier) {
  std::vector<CustomMode> modes;
  // Stores each new mode straight away, so every expectation depends on the calls before it.
  auto add = [&](const char* name) {
    auto id = choose_mode_id(name, modes);
    modes.push_back({id, name, "p"});
    return id;
  };
  EXPECT_EQ(add("Email Reply"), "custom-email-reply");
  EXPECT_EQ(add("Email  reply!"), "custom-email-reply-2");
  EXPECT_EQ(add("email reply"), "custom-email-reply-3");
  EXPECT_EQ(add("!!!"), "custom-");
  EXPECT_EQ(add("???"), "custom--2");
  // a freed "-2" is taken again
  std::erase_if(modes, [](const CustomMode& m) { return m.id == "custom-email-reply-2"; });
  // With the plain id and -3 still in use, the lowest gap is -2; the next call then has to go past
  // -3 to -4. The number comes from a search, not from how many modes exist.
  EXPECT_EQ(add("EMAIL REPLY"), "custom-email-reply-2");
  EXPECT_EQ(add("Email Reply"), "custom-email-reply-4");
  // identifiers compare byte for byte: a differently cased id does not block
  modes.push_back({"Custom-Notes", "x", "p"});
  EXPECT_EQ(add("Notes"), "custom-notes");
}

struct TextCase {
  std::string name;
  std::string prompt;
  std::string error;  // empty: accepted
};

// The name is checked before the prompt, so an empty name with a 2001-byte prompt reports the
// name. The limit counts bytes: 1000 euro signs take 3000 and are refused, while 666 of them plus
// "pp" make exactly 2000 and pass.
TEST(ModeTexts, AreTrimmedAndCheckedInOrderWithTheLimitInBytes) {
  const std::string ascii_2000(2000, 'p');
  const std::string ascii_2001(2001, 'p');
  std::string three_byte_1000;
  for (int i = 0; i < 1000; ++i) three_byte_1000 += "\xe2\x82\xac";  // €
  std::string three_byte_666;
  for (int i = 0; i < 666; ++i) three_byte_666 += "\xe2\x82\xac";  // 1998 bytes
  const std::vector<TextCase> cases = {
      {"", "", "Settings error: Mode name cannot be empty"},
      {" \t\u3000", "prompt", "Settings error: Mode name cannot be empty"},
      {"Name", "   ", "Settings error: System prompt cannot be empty"},
      {"Name", "", "Settings error: System prompt cannot be empty"},
      {"", ascii_2001, "Settings error: Mode name cannot be empty"},
      {"Name", ascii_2000, ""},
      {"Name", "  " + ascii_2000 + "\n", ""},  // limit applies after trimming
      {"Name", ascii_2001, "Settings error: System prompt must be 2000 characters or fewer"},
      {"Name", three_byte_1000, "Settings error: System prompt must be 2000 characters or fewer"},
      {"Name", three_byte_666 + "pp", ""},
      {"Name", three_byte_666 + "ppp", "Settings error: System prompt must be 2000 characters or fewer"},
  };
  for (const auto& c : cases) {
    auto result = validate_mode_texts(c.name, c.prompt);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << " / " << c.prompt.size() << " bytes";
    } else {
      // Has to be an ASSERT, because reading error() from a result that holds a value is
      // undefined.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().kind(), TindlewickError::Kind::Settings);
      EXPECT_EQ(result.error().to_string(), c.error);
    }
  }
  // Trimming covers the no-break space as well as ASCII whitespace, and leaves the space inside
  // the name alone.
  auto trimmed = validate_mode_texts("\u00a0 Email Reply \n", "\tBe brief. ");
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->name, "Email Reply");
  EXPECT_EQ(trimmed->system_prompt, "Be brief.");
}

}  // namespace
}  // namespace tindlewick::settings_commands
