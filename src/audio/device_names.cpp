/*
 * Works on device names as plain text and keeps no state. The address parser accepts only names
 * that end in the hardware form with two decimal numbers, and the label builder uses its result to
 * know how much to cut off the end. Routes are decided separately, by comparing the part before
 * any arguments with fixed names, so a name that matches none counts as a device of its own.
 */
#include "audio/device_names.h"

#include <array>
#include <string>

namespace tindlewick::audio::devices {
namespace {

// ALSA's standard names (alsa-lib's and alsa-plugins' configuration) for
// routes to a card's own devices.
constexpr std::array<std::string_view, 31> kCardAliases = {
    "sysdefault", "dsnoop",    "dmix",       "plug",       "plughw",     "hw",         "samplerate",
    "speexrate",  "lavrate",   "lavcrate",   "upmix",      "vdownmix",   "front",      "rear",
    "center_lfe", "side",      "surround21", "surround40", "surround41", "surround50", "surround51",
    "surround71", "iec958",    "spdif",      "hdmi",       "modem",      "phoneline",  "null",
    "a52",        "usbstream", "oss",
};

struct Known {
  std::string_view name;
  std::string_view readable;
};
constexpr std::array<Known, 6> kReadable = {{
    {"default", "System default"},
    {"sysdefault", "Default sound card"},
    {"dsnoop", "Default sound card (shared)"},
    {"pulse", "PulseAudio"},
    {"pipewire", "PipeWire"},
    {"jack", "JACK"},
}};

// An ALSA name with arguments ("front:CARD=PCH,DEV=0") routes like its base
// name; hardware names hold spaces and are never such a name.
std::string_view base_name(std::string_view name) {
  // Without this, a hardware device on a card called "front" would be cut at its first colon and
  // taken for the alias.
  if (name.find(' ') != std::string_view::npos) return name;
  return name.substr(0, name.find(':'));
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  // Empty or blank text gives npos here, and substr would throw on that position.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool all_digits(std::string_view text) {
  // The loop accepts empty text, so without this "hw:,0" would pass as an address.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string_view hardware_address(std::string_view name) {
  // "<card>: <device> (hw:<card number>,<device number>)"
  constexpr std::string_view kOpen = " (hw:";
  if (!name.ends_with(')')) return {};
  const auto open = name.rfind(kOpen);
  if (open == std::string_view::npos) return {};
  const std::string_view numbers = name.substr(open + kOpen.size(), name.size() - 1 - open - kOpen.size());
  const auto comma = numbers.find(',');
  // npos has to be caught first: npos + 1 wraps to 0, so the 12 of "hw:12" would be tested whole
  // both times and accepted. A second comma, as in "hw:0,0,1", fails the digit test.
  if (comma == std::string_view::npos || !all_digits(numbers.substr(0, comma)) ||
      !all_digits(numbers.substr(comma + 1)))
    return {};
  return name.substr(open + 2, name.size() - open - 3);
}

std::string readable_device_name(std::string_view name) {
  // Whole names are compared here, so "default:CARD=PCH" keeps its text although device_route
  // takes it for the default.
  for (const Known& known : kReadable)
    if (known.name == name) return std::string(known.readable);
  const std::string_view address = hardware_address(name);
  if (address.empty()) return std::string(name);
  // The 3 covers the space and both brackets: "Mic (hw:0,0)" has 12 characters and an address of
  // 6, which leaves "Mic".
  const std::string_view body = trim(name.substr(0, name.size() - address.size() - 3));
  const auto colon = body.find(": ");
  if (colon == std::string_view::npos) return body.empty() ? std::string(name) : std::string(body);
  const std::string_view card = trim(body.substr(0, colon));
  const std::string_view device = trim(body.substr(colon + 2));
  if (device.empty() || device == "-" || device == card) return std::string(card);
  if (card.empty()) return std::string(device);
  return std::string(card) + ": " + std::string(device);
}

DeviceRoute device_route(std::string_view name) {
  const std::string_view base = base_name(name);
  if (base == "default") return DeviceRoute::SystemDefault;
  if (base == "pulse" || base == "pipewire") return DeviceRoute::SoundServer;
  for (const std::string_view alias : kCardAliases)
    if (alias == base) return DeviceRoute::CardAlias;
  return DeviceRoute::Own;
}

}  // namespace tindlewick::audio::devices
