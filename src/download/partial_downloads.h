#pragma once
// The partial files that downloads of an earlier run left behind: a Quit (or
// a crash) during a download ends the process without its clean-up, and the
// temporary file, up to the size of a whole model, would stay for good. The
// downloads cannot resume from one, so the next start removes them.
//
// Blocking (the disk): run it from a worker. Any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "download/download_claim.h"
#include "fs/env.h"

namespace tindlewick::download {

// The claim key of the model whose partial download a file of this name is;
// none for any other file.
using PartialOf = std::function<std::optional<std::string>(std::string_view file_name)>;

// Removes (through `files`) the regular files in `folder` that `partial_of`
// names a model for, each logged as "[Download] Removed {name}, a partial
// download of an earlier run". A file whose model is downloading now is left
// alone: the model's claim in `claims` is taken for removal while its files
// are removed (a download of it asked for meanwhile waits), and a model whose
// claim is held is skipped. Returns how many files were removed; a folder
// that cannot be read removes nothing.
int remove_partial_downloads(ClaimedDownloads& claims, const std::filesystem::path& folder,
                             const PartialOf& partial_of, fs::Env& files = fs::posix_env());

}  // namespace tindlewick::download
