/*
 * Checks how hotkey text is parsed and how a parsed combination becomes an id. Two tables drive
 * the parser: accepted spellings are compared by modifier mask and key, refused ones by the exact
 * debug form of their error. The id tests then use parsed and directly built combinations to show
 * that equal combinations share an id and different ones do not. The tests share no mutable state,
 * so they can run in any order.
 */
#include "hotkeys/hotkey_text.h"

#include <gtest/gtest.h>

namespace tindlewick::hotkeys {
namespace {

// The modifiers are bits of one mask, cast from the enum so that the table can join them with |; a
// key without modifiers has the mask 0.
constexpr std::uint8_t kShift = static_cast<std::uint8_t>(Modifier::Shift);
constexpr std::uint8_t kCtrl = static_cast<std::uint8_t>(Modifier::Control);
constexpr std::uint8_t kAlt = static_cast<std::uint8_t>(Modifier::Option);
constexpr std::uint8_t kSuper = static_cast<std::uint8_t>(Modifier::Command);

struct Accepted {
  const char* text;
  std::uint8_t modifiers;
  Key key;
};

class AcceptedHotkeys : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedHotkeys, ParseToTheirCombination) {
  const auto& c = GetParam();
  auto parsed = parse_hotkey(c.text);
  // The streamed text is evaluated just when the assertion fails, so error() is not called on a
  // successful parse.
  ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().debug_form();
  EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
  EXPECT_EQ(parsed->key, c.key) << c.text;
}

// Rows compare results, not text: "shift+ctrl+space" and "Ctrl+Shift+Space" both give kCtrl |
// kShift with Key::Space, so neither order nor case matters. The CmdOrCtrl family gives the Super
// bit here, not Ctrl. Keys such as F13 and Esc are accepted with no modifier at all.
INSTANTIATE_TEST_SUITE_P(
    Grammar, AcceptedHotkeys,
    testing::Values(Accepted{"Ctrl+Shift+Space", kCtrl | kShift, Key::Space},
                    Accepted{"shift+ctrl+space", kCtrl | kShift, Key::Space},
                    Accepted{"Control+Shift+space", kCtrl | kShift, Key::Space},
                    Accepted{" ctrl + shift + k ", kCtrl | kShift, Key::K}, Accepted{"F13", 0, Key::F13},
                    Accepted{"f24", 0, Key::F24},
                    Accepted{"Ctrl+Ctrl+A", kCtrl, Key::A},  // a repeated modifier counts once
                    // modifier aliases
                    Accepted{"Alt+X", kAlt, Key::X}, Accepted{"OPTION+X", kAlt, Key::X},
                    Accepted{"Super+X", kSuper, Key::X}, Accepted{"cmd+X", kSuper, Key::X},
                    Accepted{"Command+X", kSuper, Key::X}, Accepted{"CmdOrCtrl+X", kSuper, Key::X},
                    Accepted{"CmdOrControl+X", kSuper, Key::X}, Accepted{"CommandOrCtrl+X", kSuper, Key::X},
                    Accepted{"commandorcontrol+X", kSuper, Key::X},
                    Accepted{"Ctrl+Alt+Shift+Super+Z", kCtrl | kAlt | kShift | kSuper, Key::Z},
                    // key name variants
                    Accepted{"Ctrl+KeyQ", kCtrl, Key::Q}, Accepted{"Ctrl+keyq", kCtrl, Key::Q},
                    Accepted{"Ctrl+7", kCtrl, Key::Digit7}, Accepted{"Ctrl+Digit7", kCtrl, Key::Digit7},
                    Accepted{"Ctrl+`", kCtrl, Key::Backquote},
                    Accepted{"Ctrl+Backquote", kCtrl, Key::Backquote},
                    Accepted{"Ctrl+\\", kCtrl, Key::Backslash}, Accepted{"Ctrl+[", kCtrl, Key::BracketLeft},
                    Accepted{"Ctrl+]", kCtrl, Key::BracketRight}, Accepted{"Ctrl+,", kCtrl, Key::Comma},
                    Accepted{"Ctrl+=", kCtrl, Key::Equal}, Accepted{"Ctrl+-", kCtrl, Key::Minus},
                    Accepted{"Ctrl+.", kCtrl, Key::Period}, Accepted{"Ctrl+'", kCtrl, Key::Quote},
                    Accepted{"Ctrl+;", kCtrl, Key::Semicolon}, Accepted{"Ctrl+/", kCtrl, Key::Slash},
                    Accepted{"Esc", 0, Key::Escape}, Accepted{"escape", 0, Key::Escape},
                    Accepted{"PauseBreak", 0, Key::Pause}, Accepted{"Alt+Up", kAlt, Key::ArrowUp},
                    Accepted{"Alt+ArrowLeft", kAlt, Key::ArrowLeft}, Accepted{"Num5", 0, Key::Numpad5},
                    Accepted{"Numpad5", 0, Key::Numpad5}, Accepted{"NumPlus", 0, Key::NumpadAdd},
                    Accepted{"NumpadPlus", 0, Key::NumpadAdd}, Accepted{"NumEnter", 0, Key::NumpadEnter},
                    Accepted{"VolumeUp", 0, Key::AudioVolumeUp},
                    Accepted{"MediaTrackPrev", 0, Key::MediaTrackPrevious},
                    Accepted{"MediaTrackPrevious", 0, Key::MediaTrackPrevious},
                    Accepted{"Ctrl+PrintScreen", kCtrl, Key::PrintScreen},
                    // Unicode white space around pieces is trimmed (no-break and ideographic space)
                    Accepted{"Ctrl+\u00a0Space\u3000", kCtrl, Key::Space},
                    // full Unicode upper-casing: the long s upper-cases to S
                    Accepted{"\u017fhift+A", kShift, Key::A}));

struct Refused {
  const char* text;
  const char* debug_form;
};

class RefusedHotkeys : public testing::TestWithParam<Refused> {};

TEST_P(RefusedHotkeys, GiveTheExactDebugForm) {
  const auto& c = GetParam();
  auto parsed = parse_hotkey(c.text);
  ASSERT_FALSE(parsed.has_value()) << c.text;
  EXPECT_EQ(parsed.error().debug_form(), c.debug_form);
}

// InvalidFormat and EmptyToken quote the whole text, UnsupportedKey just the piece at fault:
// "Ctrl+Shift+Foo" gives "Foo". Text without a plus is taken as a key, so "Ctrl" alone is an
// unsupported key, while "Ctrl+Shift" lacks a key and is a format error. An unknown word in a
// modifier's place, as in "Hyper+A", is also reported as an unsupported key.
INSTANTIATE_TEST_SUITE_P(
    Grammar, RefusedHotkeys,
    testing::Values(
        Refused{"Ctrl+Shift", R"(InvalidFormat("Ctrl+Shift"))"},
        Refused{"Space+Ctrl", R"(InvalidFormat("Space+Ctrl"))"},
        Refused{"Ctrl+A+B", R"(InvalidFormat("Ctrl+A+B"))"},
        Refused{"Ctrl++Space", R"(EmptyToken("Ctrl++Space"))"},
        Refused{"Ctrl+Shift+", R"(EmptyToken("Ctrl+Shift+"))"},
        Refused{"Ctrl+A+", R"(EmptyToken("Ctrl+A+"))"},  // the empty piece is seen before the extra one
        Refused{"+", R"(EmptyToken("+"))"}, Refused{"Ctrl+ \t +A", "EmptyToken(\"Ctrl+ \\t +A\")"},
        Refused{"Ctrl+Shift+Foo", R"(UnsupportedKey("Foo"))"},
        Refused{"Ctrl+Shift+Spcae", R"(UnsupportedKey("Spcae"))"},
        Refused{"Ctrl", R"(UnsupportedKey("Ctrl"))"}, Refused{"", R"(UnsupportedKey(""))"},
        Refused{" F13", R"(UnsupportedKey(" F13"))"},  // a lone key is not trimmed
        Refused{"F25", R"(UnsupportedKey("F25"))"}, Refused{"F0", R"(UnsupportedKey("F0"))"},
        Refused{"F01", R"(UnsupportedKey("F01"))"}, Refused{"Ctrl+Key1", R"(UnsupportedKey("Key1"))"},
        Refused{"Ctrl+Num10", R"(UnsupportedKey("Num10"))"}, Refused{"Hyper+A", R"(UnsupportedKey("Hyper"))"},
        // the offending piece is quoted trimmed, with escapes of a string literal
        Refused{"Ctrl+ Foo\"Bar ", R"(UnsupportedKey("Foo\"Bar"))"},
        Refused{"Ctrl+a\\b", R"(UnsupportedKey("a\\b"))"}, Refused{"x\ny", R"(UnsupportedKey("x\ny"))"},
        Refused{"\xc3\xa9", "UnsupportedKey(\"\xc3\xa9\")"},    // printable non-ASCII stays as it is
        Refused{"e\xcc\x81", R"(UnsupportedKey("e\u{301}"))"},  // a combining mark is escaped
        Refused{"a\xc2\xa0", R"(UnsupportedKey("a\u{a0}"))"},
        Refused{"a\x7f", R"(UnsupportedKey("a\u{7f}"))"}));

// Spellings within a group must agree, while the groups differ from each other in key or
// modifiers. Num0 and 0 are in separate groups because the numpad digit is a key of its own.
TEST(ShortcutId, EqualCombinationsShareOneIdWhateverTheirText) {
  const std::vector<std::vector<const char*>> groups = {
      {"Ctrl+Shift+Space", "shift+ctrl+space", "Control+Shift+space", " CTRL + SHIFT + SPACE ",
       "Ctrl+Shift+Ctrl+Space"},
      {"Alt+Q", "Option+KeyQ", "alt+q"},
      {"Super+1", "Cmd+Digit1", "CommandOrControl+1"},
      {"Num0", "Numpad0"},
      {"Ctrl+Space"},
      {"Shift+Space"},
      {"Space"},
      {"Ctrl+Alt+Space"},
      {"Ctrl+Shift+Alt+Space"},
      {"0"},
      {"A"},
  };
  std::set<ShortcutId> ids_of_groups;
  for (const auto& group : groups) {
    auto first = parse_hotkey(group.front());
    ASSERT_TRUE(first) << group.front();
    for (const char* text : group) {
      auto parsed = parse_hotkey(text);
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(shortcut_id(*parsed), shortcut_id(*first)) << text << " vs " << group.front();
    }
    // insert() reports false when an earlier group already gave this id, which is how a collision
    // between groups shows.
    EXPECT_TRUE(ids_of_groups.insert(shortcut_id(*first)).second) << group.front() << " collides";
  }
}

// Tries each modifier mask from 0 to 15 with each key up to MediaTrackPrevious. A set drops
// duplicates, so its size equals count just when no two ids collide. A key added to the enum after
// MediaTrackPrevious would not be covered unless the loop's bound moves with it.
TEST(ShortcutId, EveryKeyAndModifierSetGivesADistinctId) {
  std::set<ShortcutId> ids;
  int count = 0;
  for (int key = 0; key <= static_cast<int>(Key::MediaTrackPrevious); ++key)
    for (int mods = 0; mods < 16; ++mods, ++count)
      ids.insert(shortcut_id(Combination{static_cast<std::uint8_t>(mods), static_cast<Key>(key)}));
  EXPECT_EQ(ids.size(), static_cast<size_t>(count));
}

}  // namespace
}  // namespace tindlewick::hotkeys
