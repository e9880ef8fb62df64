#pragma once
// The IPC commands of audio input: `start_recording` (resolves to null),
// `stop_recording` (the samples as an array of numbers) and
// `get_audio_devices` (the device records; the stored microphone choice
// stays listed). None takes arguments; a failure rejects with the error's
// display text.

#include <vector>

#include "audio/capture.h"
#include "audio/input_backend.h"
#include "ipc/command.h"
#include "state/app_state.h"

namespace tindlewick::audio {

// Bound to `capture`, `backend` and `state` (whose settings hold the stored
// choice), which must outlive the commands.
std::vector<ipc::Command> audio_commands(capture::AudioCapture& capture, InputBackend& backend,
                                         const state::AppState& state);

}  // namespace tindlewick::audio
