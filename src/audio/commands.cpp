#include "audio/commands.h"

#include "audio/devices.h"

namespace tindlewick::audio {

std::vector<ipc::Command> audio_commands(capture::AudioCapture& capture, InputBackend& backend) {
  return {
      ipc::make_command("start_recording", [&capture] { return capture.start_recording(); }),
      ipc::make_command("stop_recording", [&capture] { return capture.stop_recording(); }),
      ipc::make_command("get_audio_devices", [&backend] { return devices::get_audio_devices(backend); }),
  };
}

}  // namespace tindlewick::audio
