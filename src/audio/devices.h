#pragma once
// The microphones the user can choose from, each once, by a readable label,
// with the system default marked. The names are the keys of the setting
// `selected_device`: capture looks the stored name up among the library's
// devices, exactly, so a device is chosen by its name and shown by its label.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "audio/input_backend.h"
#include "core/error.h"
#include "core/json_fields.h"

namespace tindlewick::audio::devices {

struct AudioDevice {
  std::string name;         // as the library lists it: what the setting stores
  bool is_default = false;  // the name equals the default input device's name
  std::string label;        // what the user reads (audio/device_names.h)

  bool operator==(const AudioDevice&) const = default;
};

inline constexpr auto kAudioDeviceFields =
    json_fields::record("AudioDevice", json_fields::field("name", &AudioDevice::name),
                        json_fields::field("is_default", &AudioDevice::is_default),
                        json_fields::field("label", &AudioDevice::label));

// {"name": ..., "is_default": ..., "label": ...}: in that key order as
// ordered_json; plain json keeps its keys sorted.
void to_json(nlohmann::ordered_json& j, const AudioDevice& device);

// The devices a user chooses from, out of the library's list `all` (in its
// order): those that can record and whose name can be read, each name once,
// without the routes that are another name for a listed device or for the
// system default (audio/device_names.h: ALSA's default and card aliases, and
// the sound server while the system default route is listed). A device
// named `stored_choice` stays listed whatever it is, so the stored setting
// shows as chosen. When that leaves nothing although devices can record,
// the default device (else the first one) is listed, so a machine that can
// record is never told it has no microphone. Devices named like
// `default_name` are marked. Labels are the readable names; two devices that
// would read alike keep their hardware address ("…: USB Audio (hw:2,0)"),
// or, without one, their name. Pure; any thread.
std::vector<AudioDevice> choosable_devices(const std::vector<InputDevice>& all,
                                           const std::string& default_name,
                                           const std::optional<std::string>& stored_choice);

// choosable_devices of the library's list, after asking the library to look
// for new devices. With no default device (or an unreadable name) the default
// name is the empty text. Fails with Audio and the library's description
// when the list cannot be read. Any thread.
Result<std::vector<AudioDevice>> get_audio_devices(
    InputBackend& backend, const std::optional<std::string>& stored_choice = std::nullopt);

}  // namespace tindlewick::audio::devices
