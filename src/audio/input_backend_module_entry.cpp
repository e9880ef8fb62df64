// The entry of the audio module (input_backend_module.h): built into
// tindlewick-portaudio.so beside input_backend_portaudio.cpp, never into the
// program.

#include <string_view>
#include <type_traits>

#include "audio/input_backend_module.h"
#include "audio/input_backend_portaudio.h"

extern "C" __attribute__((visibility("default")))
tindlewick::Result<std::unique_ptr<tindlewick::audio::InputBackend>>
tindlewick_audio_input_v1() {
  return tindlewick::audio::make_portaudio_backend();
}

// The name and the type above are the ones the program looks up.
static_assert(std::string_view(tindlewick::audio::kPortAudioEntryName) == "tindlewick_audio_input_v1");
static_assert(std::is_same_v<decltype(&tindlewick_audio_input_v1), tindlewick::audio::PortAudioEntry>);
