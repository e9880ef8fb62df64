// `get_dictation_status`: where a dictation is, for a window that loads
// while one runs (events are not queued for it).

#include <gtest/gtest.h>

#include "dictation/dictation_commands.h"
#include "dictation/dictation_fixture.h"

namespace tindlewick::dictation::test {
namespace {

class DictationStatus : public DictationFixture {};

TEST_F(DictationStatus, AnswersTheRecordingStateAsText) {
  const auto commands = dictation_commands(dictation());
  const auto* command = ipc::find_command(commands, "get_dictation_status");
  ASSERT_NE(command, nullptr);
  // The command is bound to the main thread and takes no arguments, unlike the dictation commands
  // that run on the runtime.
  EXPECT_EQ(command->runs_on, ipc::RunsOn::Main);
  EXPECT_TRUE(command->args.empty());
  // The expected texts are whole JSON documents, so the quotation marks belong to the reply.
  const std::vector<std::pair<state::RecordingState, std::string>> cases{
      {state::RecordingState::Recording, R"("recording")"},
      {state::RecordingState::Transcribing, R"("transcribing")"},
      {state::RecordingState::Processing, R"("processing")"},
      {state::RecordingState::Pasting, R"("pasting")"},
      {state::RecordingState::Idle, R"("idle")"},
  };
  for (const auto& [recording_state, text] : cases) {
    // The state is set directly, without a recording. The same command object serves all five
    // rounds, so it has to read the state when invoked and not when it was built.
    state_->set_recording_state(recording_state);
    const auto reply = command->invoke(nlohmann::json::object());
    ASSERT_TRUE(reply.has_value()) << reply.error().to_string();
    EXPECT_EQ(reply->dump(), text) << name(recording_state);
  }
}

}  // namespace
}  // namespace tindlewick::dictation::test
