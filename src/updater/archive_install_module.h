#pragma once
// Installing update archives (archive_install.h) from a module of our own,
// tindlewick-archive.so beside the program: libarchive and the compression
// libraries under it are loaded only when an update is installed, instead
// of before main. Tests that install in process call install_archive.
//
// Threads: the installer from any thread, as install_archive.

#include <filesystem>

#include "updater/archive_install.h"

namespace tindlewick::updater {

inline constexpr const char* kArchiveModuleName = "tindlewick-archive.so";

// The module's one entry, a C symbol so the program finds it by this name;
// the number changes whenever the signature does: install_archive.
inline constexpr const char* kArchiveEntryName = "tindlewick_install_archive_v1";
using ArchiveEntry = Result<void> (*)(std::string_view archive, const std::filesystem::path& install_dir,
                                      const std::string& executable_name, const ExtractLimits& limits);

// An installer that loads the module at `module` on its first install,
// once, and installs through it. While the module cannot be loaded, every
// install fails with the loader's text ("Cannot load the archive module
// <path>: ...") and changes nothing.
InstallArchive install_archive_from_module(std::filesystem::path module);

}  // namespace tindlewick::updater
