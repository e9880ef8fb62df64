// Every command through its JSON arguments: a complete valid call, each
// required key missing, and a value of the wrong JSON type, which must be
// refused before the command body runs.
#include <gtest/gtest.h>

#include <set>

#include "commands_fixture.h"

namespace tindlewick::settings_commands::testing_support {
namespace {

// One row drives both passes of the test below: the rejection pass removes or replaces keys in a
// copy of valid, and the success pass sends valid with one extra key added. Since each key in
// valid is erased in turn, a key that a command can do without must also be listed in
// kOptionalKeys.
struct ArgumentCase {
  const char* command;
  json valid;             // a complete call that succeeds
  // Should name a key already present in valid, because the test assigns through operator[], which
  // would otherwise add a new key and leave the real argument intact.
  const char* wrong_key;  // the key given a wrong value
  json wrong_value;
  // Only the tail of the expected error. The test puts the key and the command name in front of
  // it, so a row never repeats them.
  const char* reader_message;  // what the reader says about it
};

// The table is built once, on the first call, and handed out by reference, so both passes walk the
// same rows. Row order matters in the success pass: it runs on a single fixture, so what one row
// changes is still there for the next. That is why add_custom_mode, with the name N, stands before
// the update and delete rows that use the id custom-n.
const std::vector<ArgumentCase>& argument_cases() {
  static const std::vector<ArgumentCase> cases = {
      {"set_use_gpu",
       {{"enabled", true}},
       "enabled",
       "true",
       R"(invalid type: string "true", expected a boolean)"},
      {"set_parakeet_use_gpu",
       {{"enabled", false}},
       "enabled",
       1,
       "invalid type: integer `1`, expected a boolean"},
      {"set_auto_paste", {{"enabled", true}}, "enabled", nullptr, "invalid type: null, expected a boolean"},
      {"set_live_typing", {{"enabled", true}}, "enabled", 0, "invalid type: integer `0`, expected a boolean"},
      {"set_voice_commands",
       {{"enabled", true}},
       "enabled",
       json::array(),
       "invalid type: sequence, expected a boolean"},
      {"set_sound_cues",
       {{"enabled", true}},
       "enabled",
       json::object(),
       "invalid type: map, expected a boolean"},
      {"set_hide_pill_when_idle",
       {{"enabled", true}},
       "enabled",
       "yes",
       R"(invalid type: string "yes", expected a boolean)"},
      {"set_beta_updates",
       {{"enabled", true}},
       "enabled",
       1.5,
       "invalid type: floating point `1.5`, expected a boolean"},
      {"set_voice_enabled",
       {{"enabled", false}},
       "enabled",
       "false",
       R"(invalid type: string "false", expected a boolean)"},
      {"set_recording_mode",
       {{"mode", "push_to_talk"}},
       "mode",
       true,
       "invalid type: boolean `true`, expected a string"},
      {"set_pill_idle_style", {{"style", "orb"}}, "style", 2, "invalid type: integer `2`, expected a string"},
      {"add_custom_mode",
       {{"name", "N"}, {"systemPrompt", "P"}},
       "systemPrompt",
       nullptr,
       "invalid type: null, expected a string"},
      {"update_custom_mode",
       {{"id", "custom-n"}, {"name", "M"}, {"systemPrompt", "P"}},
       "id",
       7,
       "invalid type: integer `7`, expected a string"},
      {"delete_custom_mode",
       {{"id", "custom-n"}},
       "id",
       json::array(),
       "invalid type: sequence, expected a string"},
      {"set_active_provider",
       {{"provider", "openai"}},
       "provider",
       false,
       "invalid type: boolean `false`, expected a string"},
      {"set_processing_mode",
       {{"mode", "clean-up"}},
       "mode",
       nullptr,
       "invalid type: null, expected a string"},
      {"set_dictionary_replacements",
       {{"replacements", json::parse(R"([{"from":"a","to":"b"}])")}},
       "replacements",
       json::parse(R"([{"from":"a"}])"),
       "missing field `to`"},
      {"set_dictionary_vocabulary",
       {{"vocabulary", {"one"}}},
       "vocabulary",
       json::parse(R"(["one",2])"),
       "invalid type: integer `2`, expected a string"},
      {"set_paste_overrides",
       {{"overrides", json::parse(R"([{"exe":"a","method":"type"}])")}},
       "overrides",
       "a",
       R"(invalid type: string "a", expected a sequence)"},
      {"set_language", {{"language", "de"}}, "language", 49, "invalid type: integer `49`, expected a string"},
      {"set_selected_audio_device",
       {{"deviceName", "Mic"}},
       "deviceName",
       3,
       "invalid type: integer `3`, expected a string"},
      {"set_hotkey",
       {{"hotkey", "Alt+H"}},
       "hotkey",
       json::array(),
       "invalid type: sequence, expected a string"},
      {"probe_hotkey", {{"hotkey", "Alt+P"}}, "hotkey", 5, "invalid type: integer `5`, expected a string"},
      {"set_mode_hotkey",
       {{"modeId", "custom-n"}, {"hotkey", "Alt+M"}},
       "hotkey",
       true,
       "invalid type: boolean `true`, expected a string"},
  };
  return cases;
}

// Keys that may be absent (their absence means "nothing").
const std::set<std::string> kOptionalKeys = {"deviceName", "hotkey@set_mode_hotkey"};

// Works in two passes over the table. The first sends nothing but bad calls and checks that no
// state moved; the second sends the complete calls, which do change state. The order cannot be
// swapped, because the checks between the passes expect untouched fakes and no emitted events.
TEST_F(CommandsTest, EveryCommandReadsItsArgumentsStrictlyBeforeItRuns) {
  for (const auto& c : argument_cases()) {
    // The assertions are shared by all rows, so the trace is what tells a failure report which
    // command it belongs to.
    SCOPED_TRACE(c.command);
    // Each required key missing in turn.
    for (const auto& [key, value] : c.valid.items()) {
      // An optional key is skipped because a call without it is valid and would run. A plain entry
      // such as deviceName exempts the key for every command, while the key@command form exempts
      // it for one: hotkey may be absent for set_mode_hotkey but stays required for set_hotkey and
      // probe_hotkey.
      if (kOptionalKeys.contains(key) || kOptionalKeys.contains(key + "@" + c.command)) continue;
      // Starts from a fresh copy each time, so exactly one key is missing per call.
      // update_custom_mode therefore gets three calls: without id, without name and without
      // systemPrompt.
      json args = c.valid;
      args.erase(key);
      // A copy by value, since settings is a reference to the live state and would change along
      // with it.
      const settings::AppSettings before = settings;
      // For set_auto_paste without its key the full text is: invalid args `enabled` for command
      // `set_auto_paste`: command set_auto_paste missing required key enabled.
      EXPECT_EQ(call(c.command, args),
                rejected(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                     key, c.command, c.command, key)));
      EXPECT_EQ(settings, before);
    }
    // A value of the wrong type.
    json args = c.valid;
    // The other keys keep their valid values, so the error can only come from this one. The bad
    // part may sit deeper than the top level: a replacements list whose single entry lacks `to` is
    // still reported under the outer key, replacements.
    args[c.wrong_key] = c.wrong_value;
    const settings::AppSettings before = settings;
    EXPECT_EQ(call(c.command, args), rejected(fmt::format("invalid args `{}` for command `{}`: {}",
                                                          c.wrong_key, c.command, c.reader_message)));
    EXPECT_EQ(settings, before);
    // The file stays in the folder once written, so this also catches a save made by any earlier
    // row or by the missing-key calls above.
    EXPECT_FALSE(saved().has_value()) << "nothing ran, nothing was saved";
  }
  // Neither count can go below zero, so a sum of zero means both are zero. The checks from here to
  // the end of the block cover all the rejected calls at once.
  EXPECT_EQ(engines.whisper_invalidations + engines.parakeet_invalidations, 0);
  EXPECT_TRUE(updater.checks().empty());
  EXPECT_TRUE(events.events.empty());
  // This flag is kept outside the settings value, so the before and after comparisons would not
  // notice a change to it.
  EXPECT_TRUE(voice_enabled.load());

  // The complete calls all succeed, extra keys ignored.
  for (const auto& c : argument_cases()) {
    // The added key holds an array, a shape unlike the booleans and strings most commands take, to
    // show that unknown keys are not read at all.
    json args = c.valid;
    args["unexpected"] = {1, 2, 3};
    EXPECT_TRUE(call(c.command, args).has_value()) << c.command << " " << call(c.command, args).error();
  }
}

// The list is written out by hand, so adding, renaming or removing a command means editing it
// here. A new command that takes arguments also needs its own row in argument_cases.
TEST_F(CommandsTest, TheTableHoldsEverySettingsCommandOnce) {
  const std::set<std::string> expected = {"get_use_gpu",
                                          "get_parakeet_use_gpu",
                                          "get_auto_paste",
                                          "get_sound_cues",
                                          "get_live_typing",
                                          "get_beta_updates",
                                          "get_voice_commands",
                                          "get_hide_pill_when_idle",
                                          "get_recording_mode",
                                          "get_pill_idle_style",
                                          "get_voice_enabled",
                                          "get_gpu_status",
                                          "set_use_gpu",
                                          "set_parakeet_use_gpu",
                                          "set_auto_paste",
                                          "set_live_typing",
                                          "set_voice_commands",
                                          "set_sound_cues",
                                          "set_hide_pill_when_idle",
                                          "set_recording_mode",
                                          "set_pill_idle_style",
                                          "set_beta_updates",
                                          "set_voice_enabled",
                                          "get_custom_modes",
                                          "add_custom_mode",
                                          "update_custom_mode",
                                          "delete_custom_mode",
                                          "get_active_provider",
                                          "set_active_provider",
                                          "get_processing_mode",
                                          "set_processing_mode",
                                          "get_dictionary_replacements",
                                          "set_dictionary_replacements",
                                          "get_dictionary_vocabulary",
                                          "set_dictionary_vocabulary",
                                          "get_paste_overrides",
                                          "set_paste_overrides",
                                          "get_language",
                                          "set_language",
                                          "get_recent_languages",
                                          "get_selected_audio_device",
                                          "set_selected_audio_device",
                                          "get_hotkey",
                                          "set_hotkey",
                                          "probe_hotkey",
                                          "get_hotkey_failure",
                                          "get_mode_hotkeys",
                                          "set_mode_hotkey"};
  // A multiset keeps duplicates, which splits the check in two. Collapsed to a set, the names
  // reveal any that are missing or unexpected; the raw size then reveals repeats. If set_language
  // were registered twice, the sets would still match but names would hold one more entry than
  // expected.
  std::multiset<std::string> names;
  for (const auto& command : commands) names.insert(command.name);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  EXPECT_EQ(names.size(), expected.size()) << "a name appears twice";

  // Readers take no arguments and ignore whatever keys come along.
  for (const auto& name : expected) {
    // Selects readers by prefix alone, so the set, add, update, delete and probe commands are left
    // out. A reader that needed an argument would fail here, because the only key sent is one it
    // does not know.
    if (!name.starts_with("get_")) continue;
    EXPECT_TRUE(call(name, {{"extra", "ignored"}}).has_value()) << name;
  }
}

}  // namespace
}  // namespace tindlewick::settings_commands::testing_support
