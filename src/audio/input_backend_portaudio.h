#pragma once
// The input backend over PortAudio (ALSA underneath; PulseAudio and PipeWire
// through ALSA's plug-ins). Streams are opened as 32-bit float with at most
// two channels: PortAudio converts whatever the device delivers.

#include <memory>

#include "audio/input_backend.h"
#include "core/error.h"

namespace tindlewick::audio {

// Initialises PortAudio for the life of the returned backend (the device list
// is the one PortAudio found then). ALSA's own error printing to stderr is
// silenced for the process, and libjack's while no JACK server answers
// PortAudio's probe. Fails with Audio and PortAudio's description.
Result<std::unique_ptr<InputBackend>> make_portaudio_backend();

}  // namespace tindlewick::audio
