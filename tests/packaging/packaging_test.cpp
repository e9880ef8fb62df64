/*
 * Runs the packaging commands the way a page would, by name and with JSON arguments, and compares
 * their answers. A helper looks a command up in the list, invokes it and turns the outcome into a
 * value or an error text. A fake launcher stands in for starting programs: tests tell it which
 * ones fail and then read back the attempts. The tests cover the fixed answers of a direct
 * download, the loop each command runs on, and the fallback between two sound settings programs
 * together with its log line.
 */
#include "packaging/packaging.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "support/fake_program_launcher.h"
#include "support/log_capture.h"
#include "support/page_answer.h"

namespace tindlewick::packaging {
namespace {

using test_support::FakeProgramLauncher;

test_support::PageAnswer call(const std::vector<ipc::Command>& commands, std::string_view name,
                              const nlohmann::json& args) {
  const ipc::Command* command = ipc::find_command(commands, name);
  // An unknown name becomes an error answer, so a renamed command fails its comparison instead of
  // dereferencing null.
  if (command == nullptr) return std::unexpected("no command " + std::string(name));
  return test_support::page_answer(command->invoke(args));
}

TEST(PackagingCommands, ReportADirectDownloadWithoutStoreStartAtLogin) {
  FakeProgramLauncher launcher;
  const auto commands = packaging_commands(launcher);
  const nlohmann::json none = nlohmann::json::object();

  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(call(commands, "get_install_info", none).value().dump(),
            R"({"source":"direct","direct_install_present":false})");
  EXPECT_EQ(call(commands, "get_store_autostart", none).value(), false);
  // Asking to enable still answers false: the reply is the resulting state, not an echo of the
  // request.
  EXPECT_EQ(call(commands, "set_store_autostart", {{"enabled", true}}).value(), false);
  EXPECT_EQ(call(commands, "set_store_autostart", {{"enabled", false}}).value(), false);
  // A null value is a successful answer here; value() would throw if the command had failed.
  EXPECT_EQ(call(commands, "get_gpu_vendor", none).value(), nullptr);
  EXPECT_EQ(call(commands, "set_store_autostart", none).error(),
            "invalid args `enabled` for command `set_store_autostart`: command set_store_autostart missing "
            "required key enabled");
}

TEST(PackagingCommands, OnlyTheBlockingCommandsLeaveTheMainLoop) {
  FakeProgramLauncher launcher;
  std::map<std::string, ipc::RunsOn> split;
  // The whole map is compared, so a command added or removed without updating the expected table
  // fails the test too.
  for (const auto& command : packaging_commands(launcher)) split[command.name] = command.runs_on;
  const std::map<std::string, ipc::RunsOn> expected{
      {"get_install_info", ipc::RunsOn::Main},       {"get_gpu_vendor", ipc::RunsOn::Main},
      {"get_store_autostart", ipc::RunsOn::Runtime}, {"set_store_autostart", ipc::RunsOn::Runtime},
      {"open_audio_settings", ipc::RunsOn::Runtime},
  };
  EXPECT_EQ(split, expected);
}

TEST(PackagingCommands, OpenTheFirstSoundSettingsProgramThatStarts) {
  // What the launcher says of a program that is not installed.
  const std::string missing = TindlewickError::io_os(ENOENT).message();
  // `failing` maps a program to the text its start fails with; a program not listed there starts.
  // `attempts` is how many starts are expected.
  struct Case {
    std::string name;
    std::map<std::string, std::string> failing;
    size_t attempts;
    test_support::PageAnswer reply;
  };
  // The second program is tried only after the first fails, so the attempts go from 1 to 2. With
  // the centre missing and the mixer failing otherwise, the reply carries the mixer's text; when
  // both are missing, one message names the two programs.
  const Case cases[] = {
      {"the settings centre starts", {}, 1, nlohmann::json(nullptr)},
      {"only the mixer starts", {{"gnome-control-center", missing}}, 2, nlohmann::json(nullptr)},
      {"neither starts: the last failure, with no error-type prefix",
       {{"gnome-control-center", missing}, {"pavucontrol", "pavucontrol failed"}},
       2,
       std::unexpected("Could not open Sound settings: pavucontrol failed")},
      {"neither is installed: says so and names them",
       {{"gnome-control-center", missing}, {"pavucontrol", missing}},
       2,
       std::unexpected("Could not open Sound settings: no sound settings program is installed (looked for "
                       "gnome-control-center and pavucontrol)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new launcher for each case, so failures and attempts do not carry over.
    FakeProgramLauncher launcher;
    for (const auto& [program, failure] : c.failing) launcher.fail(program, failure);
    test_support::LogCapture log("tindlewick_lib::packaging");

    EXPECT_EQ(call(packaging_commands(launcher), "open_audio_settings", nlohmann::json::object()), c.reply);
    // A failure is logged with the text the page shows; a success logs nothing.
    const std::vector<std::string> logged =
        c.reply ? std::vector<std::string>{}
                : std::vector<std::string>{"warning: [Settings] " + c.reply.error()};
    EXPECT_EQ(log.lines(), logged);

    const auto attempts = launcher.attempts();
    ASSERT_EQ(attempts.size(), c.attempts);
    EXPECT_EQ(attempts[0], (std::vector<std::string>{"gnome-control-center", "sound"}));
    // The first case makes a single attempt, so the second entry is read only when it exists.
    if (attempts.size() > 1) {
      EXPECT_EQ(attempts[1], std::vector<std::string>{"pavucontrol"});
    }
  }
}

}  // namespace
}  // namespace tindlewick::packaging
