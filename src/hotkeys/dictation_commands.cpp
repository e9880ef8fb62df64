/*
 * Builds the table that ties IPC command names to the dictation functions, and turns the recording
 * state into the text a page receives.
 */
#include "hotkeys/dictation_commands.h"

namespace tindlewick::hotkeys {

std::string_view dictation_status(state::RecordingState state) {
  switch (state) {
    case state::RecordingState::Idle:
      return "idle";
    case state::RecordingState::Recording:
      return "recording";
    case state::RecordingState::Transcribing:
      return "transcribing";
    case state::RecordingState::Processing:
      return "processing";
    case state::RecordingState::Pasting:
      return "pasting";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so the compiler
  // can warn when a new state lacks its text.
  return "idle";
}

// The lambdas hold `d` by reference, and a command does its work only when it is run.
std::vector<ipc::Command> dictation_commands(Dictation& d) {
  using ipc::make_command;
  using ipc::on_runtime;
  // on_runtime wraps the three that start or test a dictation; the status and the hotkey commands
  // go in bare. The status lambda reads the recording state at each call, so its answer is current
  // rather than the state at registration.
  return {
      on_runtime(make_command("run_pipeline", [&d] { return full_pipeline_with_telemetry(d); })),
      on_runtime(make_command("start_dictation", [&d] { return start_dictation(d); })),
      on_runtime(make_command("run_test_transcription",
                              [&d]() -> Result<nlohmann::ordered_json> {
                                auto result = TW_TRY(run_test_transcription(d));
                                return to_json(result);
                              })),
      make_command("get_dictation_status",
                   [&d] { return std::string(dictation_status(d.services.state.recording_state.get())); }),
      make_command("register_hotkeys", [&d] { return register_hotkeys(d); }),
      make_command("unregister_hotkeys", [&d] { return unregister_hotkeys(d); }),
  };
}

}  // namespace tindlewick::hotkeys
