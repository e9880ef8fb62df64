/*
 * Narrows the library's device list to the names worth offering, in stages that keep its order:
 * recordable names without repeats, then those kept by their route or by the stored choice, then a
 * single fallback if none remain. Labels come last, because whether one needs lengthening depends
 * on the others that were kept.
 */
#include "audio/devices.h"

#include <map>
#include <set>

#include "audio/device_names.h"
#include "core/json_fields.h"

namespace tindlewick::audio::devices {

void to_json(nlohmann::ordered_json& j, const AudioDevice& device) {
  j = json_fields::write(device, kAudioDeviceFields);
}

std::vector<AudioDevice> choosable_devices(const std::vector<InputDevice>& all,
                                           const std::string& default_name,
                                           const std::optional<std::string>& stored_choice) {
  // Capture finds a device by its name, so a second device of the same name
  // could never be chosen.
  std::vector<std::string> recordable;
  std::set<std::string> seen;
  for (const InputDevice& device : all) {
    // The insert comes last so that a playback-only device does not claim the name of a later one
    // that can record.
    if (device.can_record && device.name && seen.insert(*device.name).second)
      recordable.push_back(*device.name);
  }
  // This takes a pass of its own because the default route may be listed after the sound server
  // that it rules out.
  bool default_route_listed = false;
  for (const std::string& name : recordable)
    if (device_route(name) == DeviceRoute::SystemDefault) default_route_listed = true;

  std::vector<std::string> kept;
  for (const std::string& name : recordable) {
    const DeviceRoute route = device_route(name);
    const bool own =
        route == DeviceRoute::Own || (route == DeviceRoute::SoundServer && !default_route_listed);
    if (own || name == stored_choice) kept.push_back(name);
  }
  if (kept.empty() && !recordable.empty()) {
    // `seen` holds only recordable names, so a default device that cannot record gives way to the
    // first entry.
    const bool has_default = seen.contains(default_name);
    kept.push_back(has_default ? default_name : recordable.front());
  }

  std::vector<AudioDevice> out;
  std::map<std::string, int> uses;
  for (const std::string& name : kept) {
    out.push_back({name, name == default_name, readable_device_name(name)});
    ++uses[out.back().label];
  }
  // The counts stay as taken while labels change, so both of two "USB Audio" entries get their
  // address, not just the first.
  for (AudioDevice& device : out) {
    if (uses[device.label] < 2) continue;
    const std::string_view address = hardware_address(device.name);
    device.label = address.empty() ? device.name : device.label + " (" + std::string(address) + ")";
  }
  return out;
}

Result<std::vector<AudioDevice>> get_audio_devices(InputBackend& backend,
                                                   const std::optional<std::string>& stored_choice) {
  backend.refresh_devices();
  std::string default_name;
  if (auto device = backend.default_input_device(); device && device->name) default_name = *device->name;
  const std::vector<InputDevice> all = TW_TRY(backend.devices());
  return choosable_devices(all, default_name, stored_choice);
}

}  // namespace tindlewick::audio::devices
