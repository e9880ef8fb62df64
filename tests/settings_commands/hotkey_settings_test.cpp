/*
 * Checks how the main hotkey and the per-mode hotkeys are set, probed, refused and rolled back. A
 * binding lives in several places that must agree: the text in the settings, the registration in
 * the fake shortcuts and, for modes, the mode_shortcuts table from shortcut id to mode. A change
 * takes the old registration away, tries the new one and then saves, and a failure at either later
 * step must bring the earlier binding back. The tests therefore look at these places after
 * failures as well as after successes.
 */
#include <gtest/gtest.h>

#include "commands_fixture.h"

namespace tindlewick::settings_commands::testing_support {
namespace {

using test_support::FakeGlobalShortcuts;

// SetUp registers the default Ctrl+Shift+Space directly with the fake, which counts as one
// register call and writes no settings file. Tests about a failed start-up have to undo this
// first.
class HotkeyCommandsTest : public CommandsTest {
 protected:
  // The main hotkey registered at start-up, as it normally is.
  void SetUp() override { ASSERT_TRUE(shortcuts.register_shortcut(*hotkeys::parse_hotkey(settings.hotkey))); }
};

TEST_F(HotkeyCommandsTest, ChangingTheMainHotkeyMovesTheRegistrationAndSaves) {
  // Telemetry stays empty for an ordinary change; a step is recorded when a start-up failure is
  // cured.
  ASSERT_EQ(call("set_hotkey", {{"hotkey", "Alt+Shift+D"}}), null_reply());
  EXPECT_EQ(call("get_hotkey"), PageAnswer("Alt+Shift+D"));
  EXPECT_EQ((*saved())["hotkey"], "Alt+Shift+D");
  EXPECT_TRUE(shortcuts.is_registered("Alt+Shift+D"));
  EXPECT_FALSE(shortcuts.is_registered("Ctrl+Shift+Space"));
  EXPECT_TRUE(telemetry.steps().empty());

  // The same text again: unregistered, registered again, saved.
  std::filesystem::remove(dir / "settings.json");
  // The file was removed just before, so finding one afterwards proves that the command saved
  // again even though the text did not change.
  ASSERT_EQ(call("set_hotkey", {{"hotkey", "Alt+Shift+D"}}), null_reply());
  EXPECT_TRUE(shortcuts.is_registered("Alt+Shift+D"));
  EXPECT_TRUE(saved().has_value());
}

TEST_F(HotkeyCommandsTest, ARefusedCombinationRestoresTheOldHotkey) {
  // Marks the combination as taken by another program, so registering it fails. The command below
  // sends it in lower case and is still refused, and the message quotes the text as sent.
  shortcuts.hold_elsewhere("Ctrl+Alt+T");
  EXPECT_EQ(call("set_hotkey", {{"hotkey", "ctrl+alt+t"}}),
            rejected(fmt::format("Hotkey error: Failed to register 'ctrl+alt+t': {}. Old hotkey restored.",
                                 FakeGlobalShortcuts::kHeldElsewhere)));
  // The old hotkey is given up before the new one is tried, so being registered here means it was
  // put back.
  EXPECT_TRUE(shortcuts.is_registered("Ctrl+Shift+Space"));
  EXPECT_EQ(settings.hotkey, "Ctrl+Shift+Space");
  EXPECT_FALSE(saved().has_value());
}

TEST_F(HotkeyCommandsTest, UnreadableTextsAreRefusedWithTheirDebugForm) {
  EXPECT_EQ(call("set_hotkey", {{"hotkey", "Ctrl+Shift+Foo"}}),
            rejected(R"(Hotkey error: Invalid hotkey 'Ctrl+Shift+Foo': UnsupportedKey("Foo"))"));
  // The stored hotkey must be readable too, since it has to be unregistered. F13 is fine in
  // itself, but the command stops at the old text.
  settings.hotkey = "Ctrl+Shift+Spcae";
  EXPECT_EQ(call("set_hotkey", {{"hotkey", "F13"}}),
            rejected(R"(Hotkey error: Invalid old hotkey 'Ctrl+Shift+Spcae': UnsupportedKey("Spcae"))"));
  // Both texts are parsed before any registration is touched, so the count stays at the one made
  // in SetUp.
  EXPECT_EQ(shortcuts.register_calls(), 1) << "only the start-up registration";
}

TEST_F(HotkeyCommandsTest, AfterAStartUpFailureSuccessClearsItAndReportsTheRecovery) {
  // Recreates a start-up where the main hotkey was taken: SetUp's registration is undone, the
  // combination is held elsewhere and the failure is recorded.
  shortcuts.unregister_shortcut(*hotkeys::parse_hotkey("Ctrl+Shift+Space"));
  shortcuts.hold_elsewhere("Ctrl+Shift+Space");
  hotkey_failure = "Ctrl+Shift+Space";
  EXPECT_EQ(call("get_hotkey_failure"), PageAnswer("Ctrl+Shift+Space"));

  shortcuts.hold_elsewhere("Super+D");
  // A second refusal must not clear the recorded failure, because still no main hotkey is in
  // force.
  EXPECT_EQ(call("set_hotkey", {{"hotkey", "Super+D"}}),
            rejected(fmt::format("Hotkey error: Failed to register 'Super+D': {}",
                                 FakeGlobalShortcuts::kHeldElsewhere)))
      << "no restore note: the old hotkey was not registered";
  EXPECT_EQ(call("get_hotkey_failure"), PageAnswer("Ctrl+Shift+Space"));

  // The first successful registration empties the failure, which get_hotkey_failure then reports
  // as null.
  ASSERT_EQ(call("set_hotkey", {{"hotkey", "Super+E"}}), null_reply());
  EXPECT_EQ(call("get_hotkey_failure"), null_reply());
  ASSERT_EQ(telemetry.steps().size(), 1u);
  const auto step = telemetry.steps()[0];
  EXPECT_EQ(step.step, "hotkey_registration_recovered");
  EXPECT_EQ(step.status, "completed");
  // The from part is the combination that failed at start-up, and the to part is the one that now
  // works.
  EXPECT_EQ(step.details, "from=Ctrl+Shift+Space, to=Super+E");
  EXPECT_EQ(step.identity.machine_id, "machine-1");
  // The expected identifier is rebuilt from the same clock, which this test does not advance.
  EXPECT_EQ(step.session_id, telemetry::make_session_id(clock.wall_now(), 0x1f2e));
}

TEST_F(HotkeyCommandsTest, AFailedSaveRollsTheMainHotkeyBack) {
  break_saves();
  // The new combination can be registered, so the failure comes from the save, after the
  // registrations were already swapped. Both the setting and the registration must be reversed.
  auto reply = call("set_hotkey", {{"hotkey", "Alt+Shift+D"}});
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("IO error: ")) << reply.error();
  EXPECT_EQ(call("get_hotkey"), PageAnswer("Ctrl+Shift+Space"));
  EXPECT_TRUE(shortcuts.is_registered("Ctrl+Shift+Space"));
  EXPECT_FALSE(shortcuts.is_registered("Alt+Shift+D"));

  // With a recorded start-up failure nothing was registered before, so
  // nothing is registered after, and the failure stays recorded.
  shortcuts.unregister_shortcut(*hotkeys::parse_hotkey("Ctrl+Shift+Space"));
  // Restoring blindly would register a hotkey that was not in force before the call. The expected
  // end state is an empty set of registrations with the failure still recorded.
  hotkey_failure = "Ctrl+Shift+Space";
  EXPECT_FALSE(call("set_hotkey", {{"hotkey", "Alt+Shift+D"}}).has_value());
  EXPECT_TRUE(shortcuts.registered().empty());
  EXPECT_EQ(hotkey_failure, "Ctrl+Shift+Space");
  EXPECT_TRUE(telemetry.steps().empty());
}

// hotkey_changes counts the announcements. One made before the save succeeded would tell listeners
// about a hotkey that is then rolled back.
TEST_F(HotkeyCommandsTest, OnlyAChangeThatTookEffectIsAnnounced) {
  struct Case {
    std::string hotkey;
    // Set up before the call.
    bool held_elsewhere;
    bool saves_fail;
    int announced;
    std::string in_force;
  };
  // The rows build on one another. The first puts Alt+Shift+D in force, which the next three fail
  // to replace through an unreadable key, a held combination and a failed save. Super+E then
  // succeeds in the last row, which shows that its earlier failure left nothing in the way.
  const Case cases[] = {
      {"Alt+Shift+D", false, false, 1, "Alt+Shift+D"}, {"Ctrl+Shift+Foo", false, false, 0, "Alt+Shift+D"},
      {"Ctrl+Alt+T", true, false, 0, "Alt+Shift+D"},   {"Super+E", false, true, 0, "Alt+Shift+D"},
      {"Super+E", false, false, 1, "Super+E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hotkey);
    if (c.held_elsewhere) shortcuts.hold_elsewhere(c.hotkey);
    if (c.saves_fail) break_saves();
    // Reset for each row, so the expected number is that row's own announcements and not a running
    // total.
    hotkey_changes = 0;
    (void)call("set_hotkey", {{"hotkey", c.hotkey}});
    EXPECT_EQ(hotkey_changes, c.announced);
    EXPECT_EQ(call("get_hotkey"), PageAnswer(c.in_force));
    // Without this the last row would fail to save as well.
    if (c.saves_fail) mend_saves();
  }
}

// Probing answers whether a combination could be used and must leave the registrations as they
// were. The main hotkey counts as usable although it is registered, because the holder is this
// program. Unreadable text is an error rather than false, and here it comes without the "Hotkey
// error" prefix.
TEST_F(HotkeyCommandsTest, ProbingLeavesNothingBehind) {
  shortcuts.hold_elsewhere("Ctrl+Alt+Delete");
  EXPECT_EQ(call("probe_hotkey", {{"hotkey", "ctrl+shift+space"}}), PageAnswer(true)) << "ours already";
  EXPECT_EQ(call("probe_hotkey", {{"hotkey", "Alt+F9"}}), PageAnswer(true));
  EXPECT_EQ(call("probe_hotkey", {{"hotkey", "Ctrl+Alt+Delete"}}), PageAnswer(false));
  EXPECT_EQ(call("probe_hotkey", {{"hotkey", "Ctrl+Shift+"}}), rejected(R"(EmptyToken("Ctrl+Shift+"))"));
  // Alt+F9 was reported as free and must not stay registered.
  EXPECT_EQ(shortcuts.registered(), (std::set<hotkeys::ShortcutId>{id_of("Ctrl+Shift+Space")}));
}

// One refused set_mode_hotkey call: what labels the failure output, args is sent and reply is the
// full expected answer.
struct ModeCase {
  const char* what;
  json args;
  PageAnswer reply;
};

TEST_F(HotkeyCommandsTest, ModeHotkeysAreRefusedForNoneAndForCombinationsInUse) {
  bind_mode("custom-a", "Alt+A");
  // Another mode's unreadable binding must not disturb the search for duplicates; it is simply no
  // match.
  settings.mode_hotkeys["custom-broken"] = "Alt+Nope";
  shortcuts.hold_elsewhere("Alt+Z");
  // Mode none is refused whether the hotkey is null or a text, so clearing it is refused too.
  // Duplicates are found by the parsed combination and not by spelling: shift+ctrl+space equals
  // Ctrl+Shift+Space, and alt+KeyA equals Alt+A. The last case lacks a restore note because
  // custom-b had no binding to put back.
  const ModeCase cases[] = {
      {"mode none",
       {{"modeId", "none"}, {"hotkey", nullptr}},
       rejected(
           "Settings error: The None mode uses the primary hotkey \u2014 set it in the Hotkey section.")},
      {"mode none with a text",
       {{"modeId", "none"}, {"hotkey", "Alt+N"}},
       rejected(
           "Settings error: The None mode uses the primary hotkey \u2014 set it in the Hotkey section.")},
      {"empty text",
       {{"modeId", "custom-b"}, {"hotkey", ""}},
       rejected(R"(Hotkey error: Invalid hotkey '': UnsupportedKey(""))")},
      {"main hotkey",
       {{"modeId", "custom-b"}, {"hotkey", "shift+ctrl+space"}},
       rejected("Hotkey error: That combo is already your main dictation hotkey.")},
      {"another mode's",
       {{"modeId", "custom-b"}, {"hotkey", "alt+KeyA"}},
       rejected("Hotkey error: That combo is already assigned to another mode (custom-a).")},
      {"held elsewhere, no previous binding",
       {{"modeId", "custom-b"}, {"hotkey", "Alt+Z"}},
       rejected(
           fmt::format("Hotkey error: Failed to register 'Alt+Z': {}", FakeGlobalShortcuts::kHeldElsewhere))},
  };
  // Taken once before the loop, as no case may change the registrations; the settings and the
  // table are copied per case.
  const auto registered = shortcuts.registered();
  for (const auto& c : cases) {
    const settings::AppSettings before = settings;
    const auto table = mode_shortcuts;
    EXPECT_EQ(call("set_mode_hotkey", c.args), c.reply) << c.what;
    EXPECT_EQ(settings, before) << c.what;
    EXPECT_EQ(mode_shortcuts, table) << c.what;
    EXPECT_EQ(shortcuts.registered(), registered) << c.what;
  }
  EXPECT_FALSE(saved().has_value());
}

// Alt+A is released before Alt+Z is tried, so after the refusal it has to return to both the
// registration and the table. The message mentions this, unlike the case of a mode without an
// earlier binding.
TEST_F(HotkeyCommandsTest, ARefusedModeCombinationRestoresThePreviousBinding) {
  bind_mode("custom-a", "Alt+A");
  shortcuts.hold_elsewhere("Alt+Z");
  EXPECT_EQ(call("set_mode_hotkey", {{"modeId", "custom-a"}, {"hotkey", "Alt+Z"}}),
            rejected(fmt::format("Hotkey error: Failed to register 'Alt+Z': {}. Previous binding restored.",
                                 FakeGlobalShortcuts::kHeldElsewhere)));
  EXPECT_TRUE(shortcuts.is_registered("Alt+A"));
  EXPECT_EQ(mode_shortcuts, (std::map<std::uint32_t, std::string>{{id_of("Alt+A"), "custom-a"}}));
  EXPECT_EQ(settings.mode_hotkeys.at("custom-a"), "Alt+A");
}

TEST_F(HotkeyCommandsTest, BindingReplacingAndClearingModeHotkeys) {
  ASSERT_EQ(call("set_mode_hotkey", {{"modeId", "custom-a"}, {"hotkey", "Alt+A"}}), null_reply());
  // Replacing must release Alt+A as well as register Alt+Q, or the old combination would go on
  // triggering the mode.
  ASSERT_EQ(call("set_mode_hotkey", {{"modeId", "custom-a"}, {"hotkey", "Alt+Q"}}), null_reply());
  EXPECT_EQ(call("get_mode_hotkeys"), PageAnswer(json{{"custom-a", "Alt+Q"}}));
  EXPECT_EQ((*saved())["mode_hotkeys"], (json{{"custom-a", "Alt+Q"}}));
  EXPECT_FALSE(shortcuts.is_registered("Alt+A"));
  EXPECT_TRUE(shortcuts.is_registered("Alt+Q"));
  EXPECT_EQ(mode_shortcuts, (std::map<std::uint32_t, std::string>{{id_of("Alt+Q"), "custom-a"}}));
  // no check that the mode exists; the same combination for the same mode is fine
  ASSERT_EQ(call("set_mode_hotkey", {{"modeId", "custom-a"}, {"hotkey", "alt+q"}}), null_reply());

  // Leaving the key out means the same as sending null: the binding goes from the settings, the
  // registration and the table.
  ASSERT_EQ(call("set_mode_hotkey", {{"modeId", "custom-a"}}), null_reply()) << "an absent hotkey clears";
  EXPECT_EQ(call("get_mode_hotkeys"), PageAnswer(json::object()));
  EXPECT_FALSE(shortcuts.is_registered("Alt+Q"));
  EXPECT_TRUE(mode_shortcuts.empty());
  std::filesystem::remove(dir / "settings.json");
  // There is nothing to release for this mode. The file was deleted above, so its return shows
  // that the save still takes place.
  ASSERT_EQ(call("set_mode_hotkey", {{"modeId", "custom-never"}, {"hotkey", nullptr}}), null_reply());
  EXPECT_TRUE(saved().has_value()) << "clearing an unbound mode still saves";
}

// Covers three changes that each get as far as the save: replacing a binding, adding one and
// clearing one.
TEST_F(HotkeyCommandsTest, AFailedSaveRollsTheModeHotkeyBack) {
  bind_mode("custom-a", "Alt+A");
  break_saves();
  const auto registered = shortcuts.registered();
  const auto table = mode_shortcuts;
  const auto hotkeys_before = settings.mode_hotkeys;

  auto replaced = call("set_mode_hotkey", {{"modeId", "custom-a"}, {"hotkey", "Alt+B"}});
  ASSERT_FALSE(replaced.has_value());
  EXPECT_TRUE(replaced.error().starts_with("IO error: ")) << replaced.error();
  auto bound = call("set_mode_hotkey", {{"modeId", "custom-new"}, {"hotkey", "Alt+N"}});
  EXPECT_FALSE(bound.has_value());
  auto cleared = call("set_mode_hotkey", {{"modeId", "custom-a"}, {"hotkey", nullptr}});
  EXPECT_FALSE(cleared.has_value());

  // Compared after all three calls, so none of them may leave a trace: Alt+A must be registered
  // again, and Alt+B and Alt+N must be gone.
  EXPECT_EQ(settings.mode_hotkeys, hotkeys_before);
  EXPECT_EQ(shortcuts.registered(), registered);
  EXPECT_EQ(mode_shortcuts, table);
}

// A settings file may give two modes the same combination: start-up registers
// it for the first and refuses it for the second. Whatever is done to the
// second mode's binding must leave the first one's in force.
TEST_F(HotkeyCommandsTest, TheSecondModeOfASharedCombinationNeverReleasesTheFirstOnes) {
  struct Case {
    const char* what;
    std::function<PageAnswer()> act;
  };
  // Three ways to take away custom-b's claim to the combination. Each would release Alt+K if it
  // trusted the stored text without asking which mode holds the registration.
  const Case cases[] = {
      {"rebinding the second mode",
       [this] {
         return call("set_mode_hotkey", {{"modeId", "custom-b"}, {"hotkey", "Alt+M"}});
       }},
      {"clearing the second mode",
       [this] {
         return call("set_mode_hotkey", {{"modeId", "custom-b"}, {"hotkey", nullptr}});
       }},
      {"deleting the second mode",
       [this] {
         return call("delete_custom_mode", {{"id", "custom-b"}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Brings each round back to the same start. The rebinding round leaves Alt+M registered and
    // every round leaves Alt+K, while in the first round there is nothing to release, so the
    // result is ignored.
    for (const char* text : {"Alt+K", "Alt+M"})
      (void)shortcuts.unregister_shortcut(*hotkeys::parse_hotkey(text));
    mode_shortcuts.clear();
    settings.custom_modes = {{"custom-a", "A", "p"}, {"custom-b", "B", "p"}};
    bind_mode("custom-a", "Alt+K");
    // Written straight into the settings, because bind_mode would register it. This is the state
    // after start-up: custom-b has the text but not the registration, and the different spelling
    // still means the same combination.
    settings.mode_hotkeys["custom-b"] = "alt+k";

    ASSERT_EQ(c.act(), null_reply());

    EXPECT_TRUE(shortcuts.is_registered("Alt+K"));
    // Indexing a missing id would insert an empty text, which differs from custom-a and so fails
    // the check.
    EXPECT_EQ(mode_shortcuts[id_of("Alt+K")], "custom-a");
    EXPECT_EQ(settings.mode_hotkeys.at("custom-a"), "Alt+K");
    EXPECT_EQ((*saved())["mode_hotkeys"]["custom-a"], "Alt+K");
  }
}

}  // namespace
}  // namespace tindlewick::settings_commands::testing_support
