/*
 * Pins the tables of commands and events that the web side relies on: their size, unique names
 * and, for commands, the thread each one runs on. A gathered list of commands is compared with the
 * table in both directions, so extra entries are found as well as absent ones. The mismatch test
 * starts from a list made from the table itself, so every reported difference comes from an edit
 * the test made.
 */
#include "web_host/command_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "web_host/event_table.h"

namespace tindlewick::web_host {
namespace {

TEST(CommandTable, Holds108UniqueNamesWithTheirThreads) {
  const auto specs = command_specs();
  std::set<std::string_view> names;
  int runtime = 0;
  for (const auto& spec : specs) {
    // insert() tells whether the name was new, so a duplicate is reported by name and not just as
    // a wrong total.
    EXPECT_TRUE(names.insert(spec.name).second) << "twice: " << spec.name;
    if (spec.runs_on == ipc::RunsOn::Runtime) ++runtime;
  }
  // The 106 of the web side's contract, `get_dictation_status`, which a
  // window that loads mid-dictation asks, and `get_models_dir`, which the
  // model card names when a download fails.
  EXPECT_EQ(specs.size(), 108u);
  EXPECT_EQ(find_command_spec("get_dictation_status")->runs_on, ipc::RunsOn::Main);
  // 20 commands wait on the network, downloads, models, the pipeline, the
  // disk or a dialog; six more wait on the keyring.
  EXPECT_EQ(runtime, 26);
  // Together with the count above, these 26 names fix the set exactly: a command moved onto the
  // runtime changes the count, and one moved off it fails here.
  for (const char* name : {"download_model",
                           "get_models_dir",
                           "run_pipeline",
                           "start_dictation",
                           "run_test_transcription",
                           "check_for_updates",
                           "install_update",
                           "debug_update_check",
                           "claim_user_token",
                           "open_signin_browser",
                           "poll_claim_by_nonce",
                           "send_for_processing",
                           "get_modes",
                           "submit_beta_feedback",
                           "open_audio_settings",
                           "get_store_autostart",
                           "set_store_autostart",
                           "trigger_engine_preload",
                           "download_parakeet_model",
                           "trigger_parakeet_preload",
                           "set_provider_api_key",
                           "get_provider_has_key",
                           "delete_provider_api_key",
                           "restore_user_token_from_keyring",
                           "switch_account",
                           "disconnect_account"})
    EXPECT_EQ(find_command_spec(name)->runs_on, ipc::RunsOn::Runtime) << name;
}

TEST(CommandTable, LooksNamesUpExactly) {
  EXPECT_NE(find_command_spec("get_hotkey"), nullptr);
  // Nothing is folded or trimmed, so a capital letter or a trailing space is enough to miss.
  EXPECT_EQ(find_command_spec("Get_hotkey"), nullptr);
  EXPECT_EQ(find_command_spec("get_hotkey "), nullptr);
  EXPECT_EQ(find_command_spec(""), nullptr);
}

TEST(CommandTable, MismatchesOfAGatheredListAreNamed) {
  std::vector<ipc::Command> commands;
  for (const auto& spec : command_specs()) {
    // Name, thread and arguments are copied from the table and the handler is a stub, since the
    // comparison does not depend on what a command answers.
    ipc::Command c{std::string(spec.name), [](const nlohmann::json&) -> ipc::Reply { return nullptr; },
                   spec.runs_on, spec.args};
    commands.push_back(std::move(c));
  }
  EXPECT_TRUE(command_table_mismatches(commands).empty());

  // The reference points into the vector, so it must not be kept across an erase or push_back,
  // which can move the elements.
  auto find = [&](std::string_view name) -> ipc::Command& {
    return *std::ranges::find(commands, name, &ipc::Command::name);
  };
  find("download_model").runs_on = ipc::RunsOn::Main;
  // Turns an optional argument into a required one; the message marks an optional argument with a
  // question mark.
  find("set_mode_hotkey").args[1].may_be_absent = false;
  commands.erase(std::ranges::find(commands, "get_hotkey", &ipc::Command::name));
  // A copy of the first command under a name close to the one just erased. The two are not matched
  // up: one is reported as unknown and the other as missing.
  commands.push_back(commands.front());
  commands.back().name = "get_hotkeys";
  commands.push_back(find("sign_out"));
  EXPECT_THAT(
      command_table_mismatches(commands),
      ::testing::UnorderedElementsAre("download_model runs on the main loop instead of the runtime",
                                      "set_mode_hotkey reads [modeId, hotkey] instead of [modeId, hotkey?]",
                                      "get_hotkeys is not in the command table",
                                      "sign_out is registered twice", "get_hotkey is missing"));
}

TEST(EventTable, Holds41UniqueKebabCaseNames) {
  std::set<std::string_view> names;
  for (const auto& spec : event_specs()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    // The pattern has to match the whole name, so digits, capitals and a leading, trailing or
    // doubled hyphen all fail.
    EXPECT_THAT(std::string(spec.name), ::testing::MatchesRegex("[a-z]+(-[a-z]+)*")) << spec.name;
  }
  EXPECT_EQ(names.size(), 41u);
}

}  // namespace
}  // namespace tindlewick::web_host
