#pragma once
// The PortAudio input backend (input_backend_portaudio.h) as a module of our
// own, tindlewick-portaudio.so beside the program: PortAudio, JACK and ALSA
// are loaded, and PortAudio initialised (its probe of every host API), when
// the program first needs audio or warms the module after the hotkeys,
// instead of before main and before the hotkeys. The program holds a
// ModuleInputBackend in their place; tests that capture in process link
// input_backend_portaudio.cpp itself.
//
// Threads: as InputBackend; load() from any thread.

#include <filesystem>
#include <memory>

#include "audio/input_backend.h"
#include "core/error.h"
#include "core/module_loader.h"

namespace tindlewick::audio {

inline constexpr const char* kPortAudioModuleName = "tindlewick-portaudio.so";

// The module's one entry, a C symbol so the program finds it by this name;
// the number changes whenever the signature does. make_portaudio_backend.
inline constexpr const char* kPortAudioEntryName = "tindlewick_audio_input_v1";
using PortAudioEntry = Result<std::unique_ptr<InputBackend>> (*)();

// An InputBackend that loads the module at `module` and starts PortAudio on
// its first use (or on load()), once, then hands every call to that backend.
// When either fails, each call fails with Audio and that text ("Cannot load
// the audio module <path>: ...", or PortAudio's description), the default
// device reads as none and refresh_devices does nothing.
class ModuleInputBackend final : public InputBackend {
 public:
  explicit ModuleInputBackend(std::filesystem::path module);

  // Loads the module and starts PortAudio now (a warm-up); the error when
  // it cannot.
  Result<void> load();

  Result<std::vector<InputDevice>> devices() override;
  void refresh_devices() override;
  std::optional<InputDevice> default_input_device() override;
  Result<InputConfig> default_input_config(const InputDevice& device) override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                          const InputConfig& config,
                                                          InputStreamHandler& handler) override;

 private:
  Result<InputBackend*> backend();

  LateObject<InputBackend> backend_;
};

}  // namespace tindlewick::audio
