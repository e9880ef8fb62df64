#pragma once
// The IPC commands of dictation: `run_pipeline`, `start_dictation` and
// `run_test_transcription` (none takes arguments; they run on the worker
// pool), `register_hotkeys` and `unregister_hotkeys` (no arguments; quick,
// on the main loop). Each resolves with null (the test with its
// MicTestResult) or rejects with the error's display text.

#include <vector>

#include "hotkeys/dictation.h"
#include "ipc/command.h"

namespace tindlewick::hotkeys {

// Bound to `dictation`, which must outlive the commands.
std::vector<ipc::Command> dictation_commands(Dictation& dictation);

}  // namespace tindlewick::hotkeys
