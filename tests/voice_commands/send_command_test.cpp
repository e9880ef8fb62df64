/*
 * Checks that strip_send_command finds a spoken "send it" at the end of a text and returns what
 * stands before it, or nothing if the command is absent.
 */
#include "voice_commands/send_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tindlewick::voice_commands {
namespace {

struct Case {
  std::string said;
  // An empty string means the command stood alone; nullopt means there was no command.
  std::optional<std::string> delivered;
};

TEST(SendCommandTest, Table) {
  // The command must open the text or follow a break. A comma, colon or spaced dash is dropped
  // with it, while a full stop, exclamation mark or closing quote stays. A question mark after it,
  // or two spaces inside it, rules it out.
  const std::vector<Case> cases{
      {"Send it", ""},
      {"send it.", ""},
      {"SEND IT!", ""},
      {"SendIt", ""},
      {"  send it  ", ""},
      {"Thanks. Send it", "Thanks."},
      {"Thanks. Send it.", "Thanks."},
      {"Looks good, send it", "Looks good"},
      {"OK — send it", "OK"},
      {"OK – send it.", "OK"},
      {"Hi!sendit", "Hi!"},
      {"Done: send it…", "Done"},
      {"Great!\u00a0send it", "Great!"},
      {"He said \u201cgo\u201d send it", "He said \u201cgo\u201d"},
      {"Next line.\nSend it", "Next line."},
      {"“Quoted.” send it", "“Quoted.”"},
      // Absent.
      {"Did you send it?", std::nullopt},
      {"send it?", std::nullopt},
      {"send it?!", std::nullopt},
      {"I will send it", std::nullopt},
      {"resend it", std::nullopt},
      {"Hello—send it", std::nullopt},
      {"send it please", std::nullopt},
      {"send  it", std::nullopt},
      {"send-it", std::nullopt},
      {"", std::nullopt},
      {"it", std::nullopt},
      {"Ünd send it", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strip_send_command(c.said), c.delivered) << '\'' << c.said << '\'';
  }
}

TEST(SendCommandTest, InvalidUtf8BeforeTheCommandIsAnOrdinaryCharacter) {
  EXPECT_EQ(strip_send_command("ok\xff send it"), std::nullopt);  // no sentence break
  EXPECT_EQ(strip_send_command("ok.\xff send it"), std::nullopt);
  // Here the full stop directly before the command is the break, and the invalid byte is returned
  // unchanged.
  EXPECT_EQ(strip_send_command("\xff. send it"), "\xff.");
}

}  // namespace
}  // namespace tindlewick::voice_commands
