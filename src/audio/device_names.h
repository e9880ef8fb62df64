#pragma once
// How the microphones the audio library lists read to a person, and which of
// them are the same microphone under another name. PortAudio over ALSA lists
// every sound card's device by its hardware address ("HDA Intel PCH: ALC3246
// Analog (hw:0,0)") and, beside them, ALSA's own names for routes to those
// same devices: the system default ("default"), the default card
// ("sysdefault"), shared access ("dsnoop"), rate converters and channel
// mixers ("samplerate", "upmix", ...), and the sound server ("pulse",
// "pipewire"), which the default route leads to whenever one runs. A person
// choosing a microphone wants each real one once, by a name without the
// address.
//
// Pure functions over names; any thread.

#include <string>
#include <string_view>

namespace tindlewick::audio::devices {

// The name shown for a device the library calls `name`: a hardware device
// without its address ("HDA Intel PCH: ALC3246 Analog"; the card alone when
// its device has no name of its own), ALSA's routes by what they are
// ("System default", "PulseAudio", ...), any other name as it is.
std::string readable_device_name(std::string_view name);

// The hardware address at the end of a hardware device's name ("hw:0,0"),
// or the empty text for any other name.
std::string_view hardware_address(std::string_view name);

// What a listed name stands for, apart from a device of its own.
enum class DeviceRoute {
  // A microphone (or a device the user defined) of its own.
  Own,
  // The system default route, which the list's "system default" entry
  // already stands for.
  SystemDefault,
  // The sound server's default source: the route "default" leads to while
  // a server runs.
  SoundServer,
  // Another ALSA name for a sound card's own device (its default device,
  // shared access, a converter or mixer in front of it, an output-only
  // route).
  CardAlias,
};

DeviceRoute device_route(std::string_view name);

}  // namespace tindlewick::audio::devices
