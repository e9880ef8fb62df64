#pragma once
// The microphones the user can choose from, by name with the system default
// marked. The names are the keys of the setting `selected_device`: capture
// looks the stored name up among the same devices, exactly.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/input_backend.h"
#include "core/error.h"

namespace tindlewick::audio::devices {

struct AudioDevice {
  std::string name;
  bool is_default = false;  // the name equals the default input device's name

  bool operator==(const AudioDevice&) const = default;
};

// {"name": ..., "is_default": ...}: in that key order as ordered_json; plain
// json keeps its keys sorted.
void to_json(nlohmann::ordered_json& j, const AudioDevice& device);

// Every device that can record and whose name can be read, in the library's
// order, after asking the library to look for new devices. Devices named like the default input device are
// all marked; with no default device (or an unreadable name) the default name is the empty text. Fails with
// Audio and the library's description when the list cannot be read. Any thread.
Result<std::vector<AudioDevice>> get_audio_devices(InputBackend& backend);

}  // namespace tindlewick::audio::devices
