/*
 * Lists the folder once, groups the partial files by the model key that partial_of returns, then
 * removes each group under that model's claim. Listing ends before removal starts, so the folder
 * is not changed while it is being walked, and one claim covers all files of a model.
 */
#include "download/partial_downloads.h"

#include <cerrno>
#include <map>
#include <system_error>
#include <vector>

#include "download/download_log.h"

namespace tindlewick::download {

int remove_partial_downloads(ClaimedDownloads& claims, const std::filesystem::path& folder,
                             const PartialOf& partial_of, fs::Env& files) {
  std::map<std::string, std::vector<std::filesystem::path>> by_model;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    // is_regular_file follows symbolic links, so links need a test of their own to be left out.
    if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
    if (auto key = partial_of(entry.path().filename().string())) by_model[*key].push_back(entry.path());
  }
  int removed = 0;
  for (const auto& [key, paths] : by_model) {
    // Held while the files go: a download of the model asked for meanwhile
    // waits (a Parakeet download writes to the very names removed here).
    auto claim = DownloadClaim::acquire_for_removal(claims, key);
    if (!claim) {
      for (const auto& file : paths)
        download_log().debug("[Download] Left {}: its model is downloading", file.filename().string());
      continue;
    }
    for (const auto& file : paths) {
      // A file that has vanished since the listing (ENOENT) is neither counted nor warned about;
      // another failure is logged and the loop goes on.
      auto gone = files.remove_file(file);
      if (gone) {
        ++removed;
        download_log().info("[Download] Removed {}, a partial download of an earlier run",
                            file.filename().string());
      } else if (gone.error().os_error() != ENOENT) {
        download_log().warn("[Download] Could not remove {}, a partial download of an earlier run: {}",
                            file.filename().string(), gone.error().message());
      }
    }
  }
  return removed;
}

}  // namespace tindlewick::download
