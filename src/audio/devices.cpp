#include "audio/devices.h"

#include "core/json_fields.h"

namespace tindlewick::audio::devices {

void to_json(nlohmann::ordered_json& j, const AudioDevice& device) {
  static constexpr auto kFields =
      json_fields::record("AudioDevice", json_fields::field("name", &AudioDevice::name),
                          json_fields::field("is_default", &AudioDevice::is_default));
  j = json_fields::write(device, kFields);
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
