/*
 * Finds the per-user data folder and the program's own file. app_data_dir gathers the environment
 * values, asks the password database only when HOME is unset or empty, and leaves the choice to
 * app_data_dir_from, which reads no environment itself.
 */
#include "core/app_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tindlewick {
namespace {

// The home folder the password database gives this user, for a process
// started without HOME (a service, cron, some launchers).
std::optional<std::string> home_from_password_database() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; the buffer then starts at 4096 bytes.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int result = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. Doubling from 4096 reaches the 1 MiB limit after eight
    // rounds, and a further ERANGE then gives no result.
    if (result == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A user without an entry yields result 0 with `found` null, so both are checked.
    if (result != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/')
      return std::nullopt;
    // pw_dir points into `buffer`, so the text is copied before the buffer is freed.
    return std::string(entry.pw_dir);
  }
}

}  // namespace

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
  const char* home = std::getenv("HOME");
  // Declared out here because `home` may point into it until the final call.
  std::optional<std::string> looked_up;
  if (home == nullptr || home[0] == '\0') {
    looked_up = home_from_password_database();
    if (looked_up) home = looked_up->c_str();
  }
  return app_data_dir_from(std::getenv("XDG_DATA_HOME"), home);
}

std::optional<std::filesystem::path> running_program() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return std::nullopt;
  return program;
}

}  // namespace tindlewick
