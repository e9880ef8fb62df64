#include "download/partial_downloads.h"

#include <map>
#include <system_error>
#include <vector>

#include "download/download_log.h"

namespace tindlewick::download {

int remove_partial_downloads(ClaimedDownloads& claims, const std::filesystem::path& folder,
                             const PartialOf& partial_of) {
  std::map<std::string, std::vector<std::filesystem::path>> by_model;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
    if (auto key = partial_of(entry.path().filename().string())) by_model[*key].push_back(entry.path());
  }
  int removed = 0;
  for (const auto& [key, files] : by_model) {
    // Held while the files go: no download of the model starts meanwhile (a
    // Parakeet download writes to the very names removed here).
    auto claim = DownloadClaim::acquire(claims, key, key);
    if (!claim) {
      download_log().debug("[Download] Left the partial files of {}: it is downloading", key);
      continue;
    }
    for (const auto& file : files) {
      std::error_code failed;
      if (std::filesystem::remove(file, failed)) {
        ++removed;
        download_log().info("[Download] Removed {}, a partial download of an earlier run",
                            file.filename().string());
      } else if (failed) {
        download_log().warn("[Download] Could not remove {}, a partial download of an earlier run: {}",
                            file.filename().string(), failed.message());
      }
    }
  }
  return removed;
}

}  // namespace tindlewick::download
