#pragma once
// The application data folder: "com.tindlewick.app" inside the per-user data
// folder ($XDG_DATA_HOME, else ~/.local/share). It holds settings.json,
// install_id, the GPU sentinel and the models folder. Every caller computes it
// through here so they agree.

#include <filesystem>
#include <optional>

#include "core/error.h"

namespace tindlewick {

inline constexpr const char* kAppIdentifier = "com.tindlewick.app";

// The folder, computed from the environment (it is not created). Without HOME
// the home folder is the password database's entry for this user. Fails with
// the Io error "Could not find local app data directory" when neither an
// absolute XDG_DATA_HOME nor a home folder is known. Any thread.
Result<std::filesystem::path> app_data_dir();

// The same rule over given values (null or empty meaning unset), for tests.
Result<std::filesystem::path> app_data_dir_from(const char* xdg_data_home, const char* home);

// The running program's own file (/proc/self/exe): where its modules lie,
// what launchers and updates name. Nothing when it cannot be read. Any thread.
std::optional<std::filesystem::path> running_program();

}  // namespace tindlewick
