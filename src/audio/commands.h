#pragma once
// The IPC commands of audio input: `start_recording` (resolves to null),
// `stop_recording` (the samples as an array of numbers) and
// `get_audio_devices` (the device records). None takes arguments; a failure
// rejects with the error's display text.

#include <vector>

#include "audio/capture.h"
#include "audio/input_backend.h"
#include "ipc/command.h"

namespace tindlewick::audio {

// Bound to `capture` and `backend`, which must outlive the commands.
std::vector<ipc::Command> audio_commands(capture::AudioCapture& capture, InputBackend& backend);

}  // namespace tindlewick::audio
