/*
 * Drives the commands that add, list, update and delete custom modes, and the ones that store the
 * active provider and processing mode. A test seeds the shared settings, sends a command by name
 * with json arguments through call(), then compares the reply with the settings in memory, the
 * file read back by saved() and the registered shortcuts. Seeding the settings directly writes
 * nothing to disk, so an empty saved() proves that a command stopped before saving. Modes, their
 * hotkeys and the active mode refer to one another by identifier, which is why deleting is checked
 * in several places.
 */
#include <gtest/gtest.h>

#include "commands_fixture.h"

namespace tindlewick::settings_commands::testing_support {
namespace {

// Replies and the saved file spell the key system_prompt, while the command arguments spell it
// systemPrompt, so the two kinds of json are not interchangeable.
json mode_json(const std::string& id, const std::string& name, const std::string& prompt) {
  return {{"id", id}, {"name", name}, {"system_prompt", prompt}};
}

TEST_F(CommandsTest, AddingModesTrimsTextsAndNumbersTakenIdentifiers) {
  // The identifier is built from the trimmed name: lower case, with a hyphen for the blank, behind
  // the prefix custom-. The prompt loses its tab and line break as well.
  EXPECT_EQ(call("add_custom_mode", {{"name", "  Email Reply "}, {"systemPrompt", "\tBe brief.\n"}}),
            PageAnswer(mode_json("custom-email-reply", "Email Reply", "Be brief.")));
  // The double blank collapses into one hyphen and the exclamation mark disappears, giving
  // custom-email-reply. That is taken, so numbering starts at 2, and the next clash gets 3.
  EXPECT_EQ(call("add_custom_mode", {{"name", "Email  reply!"}, {"systemPrompt", "p"}}).value()["id"],
            "custom-email-reply-2");
  EXPECT_EQ(call("add_custom_mode", {{"name", "email reply"}, {"systemPrompt", "p"}}).value()["id"],
            "custom-email-reply-3");
  // Letters outside ASCII are kept and lower-cased too: the capital at the start (bytes c3 89)
  // becomes c3 a9 in the identifier.
  EXPECT_EQ(call("add_custom_mode", {{"name", "\xc3\x89t\xc3\xa9"}, {"systemPrompt", "p"}}).value()["id"],
            "custom-\xc3\xa9t\xc3\xa9");
  auto listed = call("get_custom_modes").value();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0], mode_json("custom-email-reply", "Email Reply", "Be brief."));
  EXPECT_EQ((*saved())["custom_modes"], listed) << "saved in creation order";
}

TEST_F(CommandsTest, ModeTextsAreRefusedInOrderAndChangeNothing) {
  // One character over the limit of 2000 named in the rejection.
  const std::string too_long(2001, 'x');
  struct Case {
    const char* command;
    json args;
    const char* rejection;
  };
  settings.custom_modes = {{"custom-a", "A", "p"}};
  // The first case has both texts blank and gets the name's message, so the name is checked before
  // the prompt. Identifiers are compared exactly: a leading blank or a capital A makes custom-a
  // unknown, and the message repeats the identifier as sent, hence the two blanks before custom-a.
  const Case cases[] = {
      {"add_custom_mode", {{"name", " "}, {"systemPrompt", ""}}, "Settings error: Mode name cannot be empty"},
      {"add_custom_mode",
       {{"name", "N"}, {"systemPrompt", " \n "}},
       "Settings error: System prompt cannot be empty"},
      {"add_custom_mode",
       {{"name", "N"}, {"systemPrompt", too_long}},
       "Settings error: System prompt must be 2000 characters or fewer"},
      {"update_custom_mode",
       {{"id", "custom-a"}, {"name", ""}, {"systemPrompt", "p"}},
       "Settings error: Mode name cannot be empty"},
      // texts are checked before the identifier is looked up
      {"update_custom_mode",
       {{"id", "custom-zzz"}, {"name", "N"}, {"systemPrompt", ""}},
       "Settings error: System prompt cannot be empty"},
      {"update_custom_mode",
       {{"id", "custom-zzz"}, {"name", "N"}, {"systemPrompt", "p"}},
       "Settings error: Custom mode not found: custom-zzz"},
      {"update_custom_mode",
       {{"id", " custom-a"}, {"name", "N"}, {"systemPrompt", "p"}},
       "Settings error: Custom mode not found:  custom-a"},
      {"delete_custom_mode", {{"id", "custom-A"}}, "Settings error: Custom mode not found: custom-A"},
  };
  for (const auto& c : cases) {
    // A full copy taken for each case, so a refused command that altered any compared setting
    // would show up here.
    const settings::AppSettings before = settings;
    EXPECT_EQ(call(c.command, c.args), rejected(c.rejection)) << c.command << " " << c.args.dump();
    EXPECT_EQ(settings, before);
  }
  EXPECT_FALSE(saved().has_value());
}

TEST_F(CommandsTest, AHundredModesAreTheLimitForAddingButNotForUpdating) {
  // Fills the list exactly to the limit, custom-m0 to custom-m99, without going through the
  // command.
  for (int i = 0; i < 100; ++i) settings.custom_modes.push_back({fmt::format("custom-m{}", i), "M", "p"});
  EXPECT_EQ(call("add_custom_mode", {{"name", "One more"}, {"systemPrompt", "p"}}),
            rejected("Settings error: Too many custom modes (max 100)"));
  EXPECT_EQ(settings.custom_modes.size(), 100u);
  // An update replaces an entry and leaves the count at 100, so the limit must not be applied to
  // it.
  EXPECT_EQ(call("update_custom_mode", {{"id", "custom-m99"}, {"name", "Renamed"}, {"systemPrompt", "q"}}),
            null_reply());
  EXPECT_EQ(settings.custom_modes.back(), (CustomMode{"custom-m99", "Renamed", "q"}));
}

// Renaming must not derive a new identifier from the new name, because the hotkey binding is keyed
// by the old one. "Brand new" therefore still belongs to custom-b, at index 1.
TEST_F(CommandsTest, RenamingKeepsIdentifierPlaceAndHotkey) {
  settings.custom_modes = {{"custom-a", "A", "p"}, {"custom-b", "B", "p"}, {"custom-c", "C", "p"}};
  bind_mode("custom-b", "Alt+B");
  ASSERT_EQ(
      call("update_custom_mode", {{"id", "custom-b"}, {"name", " Brand new "}, {"systemPrompt", "New"}}),
      null_reply());
  EXPECT_EQ(settings.custom_modes[1], (CustomMode{"custom-b", "Brand new", "New"}));
  EXPECT_EQ(settings.mode_hotkeys.at("custom-b"), "Alt+B");
  EXPECT_TRUE(shortcuts.is_registered("Alt+B"));
  EXPECT_EQ((*saved())["custom_modes"][1]["name"], "Brand new");
}

// Removing a mode has to clean up what refers to it: the active mode falls back to "none", and its
// hotkey leaves the settings, the system registration and the lookup from shortcut id to mode. The
// bindings of custom-b must survive.
TEST_F(CommandsTest, DeletingAModeResetsTheActiveModeAndFreesItsHotkeyAtOnce) {
  settings.custom_modes = {{"custom-a", "A", "p"}, {"custom-b", "B", "p"}};
  settings.active_processing_mode = "custom-a";
  bind_mode("custom-a", "Ctrl+Alt+A");
  bind_mode("custom-b", "Ctrl+Alt+B");
  ASSERT_EQ(call("delete_custom_mode", {{"id", "custom-a"}}), null_reply());
  EXPECT_EQ(call("get_processing_mode"), PageAnswer("none"));
  EXPECT_EQ(settings.custom_modes, (std::vector<CustomMode>{{"custom-b", "B", "p"}}));
  EXPECT_EQ(settings.mode_hotkeys, (std::map<std::string, std::string>{{"custom-b", "Ctrl+Alt+B"}}));
  EXPECT_FALSE(shortcuts.is_registered("Ctrl+Alt+A"));
  EXPECT_TRUE(shortcuts.is_registered("Ctrl+Alt+B"));
  // This table maps a registered shortcut's id to its mode; a leftover entry would still point at
  // the deleted mode.
  EXPECT_EQ(mode_shortcuts, (std::map<std::uint32_t, std::string>{{id_of("Ctrl+Alt+B"), "custom-b"}}));
  EXPECT_EQ((*saved())["active_processing_mode"], "none");
  // the freed combination can be taken by another mode right away
  EXPECT_EQ(call("set_mode_hotkey", {{"modeId", "custom-b"}, {"hotkey", "ctrl+alt+a"}}), null_reply());

  // a mode that is not active leaves the processing mode alone
  settings.active_processing_mode = "clean-up";
  // Added after the earlier deletion, so the list holds custom-b and custom-c while the active
  // mode is neither of them.
  settings.custom_modes.push_back({"custom-c", "C", "p"});
  ASSERT_EQ(call("delete_custom_mode", {{"id", "custom-c"}}), null_reply());
  EXPECT_EQ(settings.active_processing_mode, "clean-up");
}

TEST_F(CommandsTest, DeletingAModeWithAnUnreadableHotkeyReleasesNothing) {
  settings.custom_modes = {{"custom-a", "A", "p"}};
  // The misspelt key cannot be parsed, so there is no shortcut id to release. Deleting must still
  // succeed and drop the stored text.
  settings.mode_hotkeys = {{"custom-a", "Ctrl+Spcae"}};
  bind_mode("custom-b", "Alt+B");
  // Compared with the count after the call, since an unregister call for the wrong combination
  // might otherwise pass unnoticed.
  const int unregisters = shortcuts.unregister_calls();
  ASSERT_EQ(call("delete_custom_mode", {{"id", "custom-a"}}), null_reply());
  EXPECT_EQ(shortcuts.unregister_calls(), unregisters);
  EXPECT_EQ(settings.mode_hotkeys, (std::map<std::string, std::string>{{"custom-b", "Alt+B"}}));
  EXPECT_EQ(mode_shortcuts.size(), 1u);
}

TEST_F(CommandsTest, DeletingAnUnknownModeLeavesModeHotkeysAlone) {
  // A binding whose mode is absent from custom_modes. The lookup fails first, so the command is
  // refused before it touches the binding.
  settings.mode_hotkeys = {{"custom-x", "Alt+X"}};
  EXPECT_EQ(call("delete_custom_mode", {{"id", "custom-x"}}),
            rejected("Settings error: Custom mode not found: custom-x"));
  EXPECT_EQ(settings.mode_hotkeys.size(), 1u);
}

TEST_F(CommandsTest, ProviderAndProcessingModeAreStoredUnchecked) {
  // The empty text and an unknown name are accepted like a real provider; whoever reads the
  // setting must cope with such values.
  for (const char* provider : {"openai", "", "made-up"}) {
    ASSERT_EQ(call("set_active_provider", {{"provider", provider}}), null_reply());
    EXPECT_EQ(call("get_active_provider"), PageAnswer(provider));
    EXPECT_EQ((*saved())["active_provider"], provider);
  }
  // custom-gone names no existing mode and is stored all the same, so the active mode may refer to
  // one that is not in the list.
  for (const char* mode : {"clean-up", "custom-gone", "none"}) {
    ASSERT_EQ(call("set_processing_mode", {{"mode", mode}}), null_reply());
    EXPECT_EQ(call("get_processing_mode"), PageAnswer(mode));
    EXPECT_EQ((*saved())["active_processing_mode"], mode);
  }
}

// A failed save is reported as an error, yet the change is kept in memory, unlike the hotkey
// commands, which roll back. A caller that sees the error must not assume that the old value is
// still in force.
TEST_F(CommandsTest, ModeChangesStayInMemoryWhenTheSaveFails) {
  break_saves();
  auto added = call("add_custom_mode", {{"name", "Kept"}, {"systemPrompt", "p"}});
  ASSERT_FALSE(added.has_value());
  EXPECT_TRUE(added.error().starts_with("IO error: ")) << added.error();
  EXPECT_EQ(call("get_custom_modes").value().size(), 1u);
  EXPECT_FALSE(call("set_active_provider", {{"provider", "anthropic"}}).has_value());
  EXPECT_EQ(call("get_active_provider"), PageAnswer("anthropic"));
}

}  // namespace
}  // namespace tindlewick::settings_commands::testing_support
