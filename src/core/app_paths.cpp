#include "core/app_paths.h"

#include <cstdlib>

namespace tindlewick {

Result<std::filesystem::path> app_data_dir_from(const char* xdg_data_home, const char* home) {
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
    return std::filesystem::path(xdg_data_home) / kAppIdentifier;
  }
  if (home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
  }
  return std::unexpected(TindlewickError::io("Could not find local app data directory"));
}

Result<std::filesystem::path> app_data_dir() {
  return app_data_dir_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

}  // namespace tindlewick
