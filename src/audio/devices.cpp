#include "audio/devices.h"

namespace tindlewick::audio::devices {

void to_json(nlohmann::ordered_json& j, const AudioDevice& device) {
  j = nlohmann::ordered_json{{"name", device.name}, {"is_default", device.is_default}};
}

Result<std::vector<AudioDevice>> get_audio_devices(InputBackend& backend) {
  backend.refresh_devices();
  std::string default_name;
  if (auto device = backend.default_input_device(); device && device->name) default_name = *device->name;
  const std::vector<InputDevice> all = TW_TRY(backend.devices());
  std::vector<AudioDevice> out;
  for (const InputDevice& device : all) {
    if (!device.can_record || !device.name) continue;
    out.push_back({*device.name, *device.name == default_name});
  }
  return out;
}

}  // namespace tindlewick::audio::devices
