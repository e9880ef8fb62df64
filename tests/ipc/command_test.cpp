#include "ipc/command.h"

#include <gtest/gtest.h>

#include "support/page_answer.h"

namespace tindlewick::ipc {
namespace {

using nlohmann::json;
using test_support::page_answer;
using test_support::PageAnswer;

// A command of two arguments whose body records that it ran.
struct Probe {
  int runs = 0;
  std::optional<std::string> last_device;
  Command command() {
    return make_command(
        "set_thing",
        [this](std::string mode, bool enabled) -> Result<void> {
          ++runs;
          if (mode == "bad") return std::unexpected(TindlewickError::settings("Invalid recording mode"));
          (void)enabled;
          return {};
        },
        required("modeId", json_read::read_string), required("enabled", json_read::read_bool));
  }
};

struct ArgumentCase {
  const char* args;
  PageAnswer expected;
  int runs;
};

TEST(CommandArguments, AreReadStrictlyInOrderBeforeTheBodyRuns) {
  const std::vector<ArgumentCase> cases = {
      {R"({"modeId":"x","enabled":true})", json(nullptr), 1},
      {R"({"modeId":"x","enabled":false,"extra":[1,2]})", json(nullptr), 1},
      {R"({"enabled":true})",
       std::unexpected(
           "invalid args `modeId` for command `set_thing`: command set_thing missing required key modeId"),
       0},
      {R"({})",
       std::unexpected(
           "invalid args `modeId` for command `set_thing`: command set_thing missing required key modeId"),
       0},
      {R"({"modeId":"x"})",
       std::unexpected(
           "invalid args `enabled` for command `set_thing`: command set_thing missing required key enabled"),
       0},
      // the wrong JSON type names the key, the command and the reader's message
      {R"({"modeId":"x","enabled":"yes"})",
       std::unexpected(
           R"(invalid args `enabled` for command `set_thing`: invalid type: string "yes", expected a boolean)"),
       0},
      {R"({"modeId":5,"enabled":1})",
       std::unexpected(
           "invalid args `modeId` for command `set_thing`: invalid type: integer `5`, expected a string"),
       0},
      {R"({"modeId":null,"enabled":true})",
       std::unexpected(
           "invalid args `modeId` for command `set_thing`: invalid type: null, expected a string"),
       0},
      // the first argument in order decides, even when a later one is also wrong
      {R"({"modeId":[],"enabled":"no"})",
       std::unexpected(
           "invalid args `modeId` for command `set_thing`: invalid type: sequence, expected a string"),
       0},
      // a failing body replies with the error's display text
      {R"({"modeId":"bad","enabled":true})", std::unexpected("Settings error: Invalid recording mode"), 1},
  };
  for (const auto& c : cases) {
    Probe probe;
    auto reply = probe.command().invoke(json::parse(c.args));
    EXPECT_EQ(page_answer(reply), c.expected) << c.args;
    EXPECT_EQ(probe.runs, c.runs) << c.args;
  }
}

TEST(CommandArguments, OptionalKeysTreatAbsentAndNullAlike) {
  std::vector<std::optional<std::string>> seen;
  auto command = make_command(
      "set_selected_audio_device", [&](std::optional<std::string> name) { seen.push_back(std::move(name)); },
      optional("deviceName", json_read::read_string));
  EXPECT_EQ(command.invoke(json::object()), Reply(json(nullptr)));
  EXPECT_EQ(command.invoke(json{{"deviceName", nullptr}}), Reply(json(nullptr)));
  EXPECT_EQ(command.invoke(json{{"deviceName", "USB Mic"}}), Reply(json(nullptr)));
  EXPECT_EQ(
      page_answer(command.invoke(json{{"deviceName", 3}})),
      PageAnswer(std::unexpected(
          "invalid args `deviceName` for command `set_selected_audio_device`: invalid type: integer `3`, "
          "expected a string")));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::nullopt);
  EXPECT_EQ(seen[1], std::nullopt);
  EXPECT_EQ(seen[2], "USB Mic");
}

TEST(CommandReplies, CarryValuesAsJsonAndFailuresAsOneText) {
  auto value = make_command("get_recent_languages", [] { return std::vector<std::string>{"de", "en"}; });
  EXPECT_EQ(value.invoke(json::object()), Reply(json::array({"de", "en"})));

  auto result = make_command("get_flag", []() -> Result<bool> { return true; });
  EXPECT_EQ(result.invoke(json::object()), Reply(json(true)));

  auto nothing =
      make_command("get_hotkey_failure", []() -> std::optional<std::string> { return std::nullopt; });
  EXPECT_EQ(nothing.invoke(json::object()), Reply(json(nullptr)));

  auto bare = make_command("probe_hotkey", []() -> std::expected<bool, std::string> {
    return std::unexpected(R"(EmptyToken("Ctrl+Shift+"))");
  });
  EXPECT_EQ(page_answer(bare.invoke(json::object())),
            PageAnswer(std::unexpected(R"(EmptyToken("Ctrl+Shift+"))")));

  auto io = make_command("set_x",
                         []() -> Result<void> { return std::unexpected(TindlewickError::io("disk full")); });
  EXPECT_EQ(page_answer(io.invoke(json::object())), PageAnswer(std::unexpected("IO error: disk full")));
}

TEST(CommandLookup, MatchesWholeNamesExactly) {
  std::vector<Command> commands;
  commands.push_back(make_command("get_hotkey", [] { return std::string("Ctrl+Shift+Space"); }));
  commands.push_back(make_command("get_language", [] { return std::string("en"); }));
  ASSERT_NE(find_command(commands, "get_hotkey"), nullptr);
  EXPECT_EQ(find_command(commands, "get_language")->invoke(json::object()), Reply(json("en")));
  EXPECT_EQ(find_command(commands, "get_Hotkey"), nullptr);
  EXPECT_EQ(find_command(commands, "get_hotkey "), nullptr);
  EXPECT_EQ(find_command(commands, "get_hot"), nullptr);
}

}  // namespace
}  // namespace tindlewick::ipc
