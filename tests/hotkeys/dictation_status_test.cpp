// `get_dictation_status`: where a dictation is, for a window that loads
// while one runs (events are not queued for it).

#include <gtest/gtest.h>

#include "hotkeys/dictation_commands.h"
#include "hotkeys/dictation_fixture.h"

namespace tindlewick::hotkeys::test {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class DictationStatus : public DictationFixture {};

TEST_F(DictationStatus, AnswersTheRecordingStateAsText) {
  const auto commands = dictation_commands(dictation());
  const auto* command = ipc::find_command(commands, "get_dictation_status");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->runs_on, ipc::RunsOn::Main);
  EXPECT_TRUE(command->args.empty());
  // The expected texts include the quotation marks, because dump() writes a JSON string and not
  // its bare content.
  const std::vector<std::pair<state::RecordingState, std::string>> cases{
      {state::RecordingState::Recording, R"("recording")"},
      {state::RecordingState::Transcribing, R"("transcribing")"},
      {state::RecordingState::Processing, R"("processing")"},
      {state::RecordingState::Pasting, R"("pasting")"},
      {state::RecordingState::Idle, R"("idle")"},
  };
  for (const auto& [recording_state, text] : cases) {
    // The state is set directly, with no dictation running. The commands were built once before
    // the loop, so the handler must read the state at the time of the call; a value kept from
    // building would fail as soon as the state changes.
    state_->set_recording_state(recording_state);
    const auto reply = command->invoke(nlohmann::json::object());
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->dump(), text) << name(recording_state);
  }
}

}  // namespace
}  // namespace tindlewick::hotkeys::test
