#pragma once
// Distribution facts and the small services of the settings page: where this
// copy came from, start at login for store packages, opening the system's
// sound settings, and the GPU vendor query.
//
// A Linux build of Tindlewick is always a direct download: it updates itself
// and starts at login through its own XDG autostart entry, so PACKAGED is
// false and the store start-at-login commands answer false.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json_fields.h"
#include "ipc/command.h"
#include "packaging/program_launcher.h"

namespace tindlewick::packaging {

// True when this copy runs as an application-store package.
inline constexpr bool PACKAGED = false;

// The reply of get_install_info.
struct InstallInfo {
  std::string source;  // "direct" or "store"
  bool direct_install_present = false;

  bool operator==(const InstallInfo&) const = default;
};

inline constexpr auto kInstallInfoFields =
    json_fields::record("InstallInfo", json_fields::field("source", &InstallInfo::source),
                        json_fields::field("direct_install_present", &InstallInfo::direct_install_present));

// {"source": ..., "direct_install_present": ...}.
void to_json(nlohmann::ordered_json& j, const InstallInfo& info);

InstallInfo get_install_info();

// Whether the store package starts at login; false for a direct download.
// Blocking by nature on platforms that have such an entry: run it off the UI
// thread.
bool startup_task_enabled();

// Applies `enabled` to the store package's start-at-login entry and returns
// the resulting state; a direct download has no such entry and answers false.
bool apply_store_autostart(bool enabled);

// The two store commands: the blocking work above, with a failure of that work
// turned into an Io error.
Result<bool> get_store_autostart();
Result<bool> set_store_autostart(bool enabled);

// The settings programs tried, in order, to show the sound settings.
const std::vector<std::vector<std::string>>& sound_settings_programs();

// Starts the first sound settings program that can be started; returns once
// it has started, before its window appears. Fails with the bare text "Could
// not open Sound settings: {}" with "no sound settings program is installed
// (looked for ...)" when none of them exists, else the last program's
// failure; the failure is logged as a warning too.
std::expected<void, std::string> open_audio_settings(ProgramLauncher& launcher);

// No GPU backend is built, so there is no vendor to report: always nullopt.
std::optional<std::string> get_gpu_vendor();

// The five IPC commands: get_install_info, get_store_autostart,
// set_store_autostart {enabled}, open_audio_settings, get_gpu_vendor.
// `launcher` must outlive the commands.
std::vector<ipc::Command> packaging_commands(ProgramLauncher& launcher);

}  // namespace tindlewick::packaging
