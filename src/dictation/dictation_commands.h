#pragma once
// The IPC commands of dictation: `run_pipeline`, `start_dictation` and
// `run_test_transcription` (none takes arguments; they run on the worker
// pool). Each resolves with null (the test with its MicTestResult) or
// rejects with the error's display text. The hotkey commands are
// hotkeys::hotkey_commands over the control's `registration`.

#include <vector>

#include "dictation/dictation.h"
#include "ipc/command.h"

namespace tindlewick::dictation {

// Bound to `dictation`, which must outlive the commands.
std::vector<ipc::Command> dictation_commands(Dictation& dictation);

}  // namespace tindlewick::dictation
