#pragma once
// Installing an update archive (.tar.gz of the install folder) over libarchive:
// the archive is extracted into a staging folder beside the install, checked,
// and swapped in by rename; the old install stays in place until the swap
// has succeeded and is removed after it.
//
// Extraction refuses, before anything of the entry is written: absolute
// paths, any ".." component, hard links, symbolic links whose target is
// absolute or leaves the folder, device files, FIFOs and sockets, more
// entries or more bytes than the limits; a damaged or truncated archive is
// refused too. Set-user-id and set-group-id bits are never restored. Once
// every entry is written, each symbolic link is followed through the links
// it passes (as the kernel would) and the tree is refused when one leads
// outside the folder, also to a file that does not exist, or passes through
// more than 40 links.
//
// An install folder is recognised by the marker file kInstallMarker; a folder
// without it (a build tree, say) is never replaced, and an archive without it
// or without the executable is refused.
//
// Blocking disk work; any thread. Two installs into the same folder at once
// are not supported (the updater runs one at a time).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tindlewick::updater {

inline constexpr const char* kInstallMarker = ".tindlewick-install";

struct ExtractLimits {
  std::size_t max_entries = 10'000;
  // Bytes of all regular files together, as extracted.
  std::uint64_t max_total_bytes = 1ull << 30;
};

// Extracts `archive` (gzip-compressed tar) into the existing empty folder
// `into`. On failure the folder may hold part of the archive; the caller
// removes it. Fails with the reason ("the archive entry ../x leaves the
// install folder").
Result<void> extract_archive(std::string_view archive, const std::filesystem::path& into,
                             const ExtractLimits& limits);

// Replaces `install_dir` with the archive's tree: extract into a staging
// folder beside it, check that the tree holds the marker and
// `executable_name` as a regular executable file, then swap. On failure the
// install folder is as it was and the staging folder is gone.
Result<void> install_archive(std::string_view archive, const std::filesystem::path& install_dir,
                             const std::string& executable_name, const ExtractLimits& limits);

// An installer with install_archive's contract: install_archive itself in
// process, the archive module's in the program (archive_install_module.h).
using InstallArchive =
    std::function<Result<void>(std::string_view archive, const std::filesystem::path& install_dir,
                               const std::string& executable_name, const ExtractLimits& limits)>;

}  // namespace tindlewick::updater
