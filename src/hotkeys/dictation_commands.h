#pragma once
// The IPC commands of dictation: `run_pipeline`, `start_dictation` and
// `run_test_transcription` (none takes arguments; they run on the worker
// pool), `get_dictation_status`, `register_hotkeys` and `unregister_hotkeys`
// (no arguments; quick, on the main loop). Each resolves with null (the test
// with its MicTestResult, the status with its text) or rejects with the
// error's display text.

#include <string_view>
#include <vector>

#include "hotkeys/dictation.h"
#include "ipc/command.h"

namespace tindlewick::hotkeys {

// Where a dictation is, as `get_dictation_status` answers: "idle",
// "recording", "transcribing", "processing" or "pasting". Events are not
// queued for a page that was not listening, so a window that loads
// mid-dictation asks this rather than showing idle.
std::string_view dictation_status(state::RecordingState state);

// Bound to `dictation`, which must outlive the commands.
std::vector<ipc::Command> dictation_commands(Dictation& dictation);

}  // namespace tindlewick::hotkeys
