/*
 * Binds three command names to lambdas that forward to the capture object or the device listing
 * and hand back its result unchanged, so the rules on when a recording may start or stop stay in
 * AudioCapture.
 */
#include "audio/commands.h"

#include "audio/devices.h"

namespace tindlewick::audio {

std::vector<ipc::Command> audio_commands(capture::AudioCapture& capture, InputBackend& backend,
                                         const state::AppState& state) {
  return {
      ipc::make_command("start_recording", [&capture] { return capture.start_recording(); }),
      ipc::make_command("stop_recording", [&capture] { return capture.stop_recording(); }),
      ipc::make_command("get_audio_devices",
                        [&backend, &state] {
                          // Read on each call, so a changed choice shows in the next listing.
                          const auto stored = state.app_settings.with(
                              [](const auto& settings) { return settings.selected_device; });
                          return devices::get_audio_devices(backend, stored);
                        }),
  };
}

}  // namespace tindlewick::audio
