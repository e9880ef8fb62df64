#include "download/download_claim.h"

#include <fmt/format.h>

namespace tindlewick::download {

Result<DownloadClaim> DownloadClaim::acquire(ClaimedDownloads& claims, const std::string& key,
                                             std::string_view display_name) {
  if (!claims.with([&](std::set<std::string>& keys) { return keys.insert(key).second; })) {
    return std::unexpected(TindlewickError::model_download(
        fmt::format("{} is already being downloaded. Wait for it to finish.", display_name)));
  }
  return DownloadClaim(claims, key);
}

DownloadClaim::DownloadClaim(DownloadClaim&& other) noexcept
    : claims_(other.claims_), key_(std::move(other.key_)) {
  other.key_.clear();
}

DownloadClaim::~DownloadClaim() {
  if (key_.empty()) return;
  claims_->with([&](std::set<std::string>& keys) { keys.erase(key_); });
}

}  // namespace tindlewick::download
