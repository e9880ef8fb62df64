// The entry of the archive module (archive_install_module.h): built into
// tindlewick-archive.so beside archive_install.cpp, never into the program.

#include <string_view>
#include <type_traits>

#include "updater/archive_install.h"
#include "updater/archive_install_module.h"

extern "C" __attribute__((visibility("default"))) tindlewick::Result<void> tindlewick_install_archive_v1(
    std::string_view archive, const std::filesystem::path& install_dir, const std::string& executable_name,
    const tindlewick::updater::ExtractLimits& limits) {
  return tindlewick::updater::install_archive(archive, install_dir, executable_name, limits);
}

// The name and the type above are the ones the program looks up.
static_assert(std::string_view(tindlewick::updater::kArchiveEntryName) == "tindlewick_install_archive_v1");
static_assert(std::is_same_v<decltype(&tindlewick_install_archive_v1), tindlewick::updater::ArchiveEntry>);
