/*
 * Keeps a process-wide set of claimed model keys: acquiring inserts a key, and destroying the
 * claim that holds it erases it.
 */
#include "whisper/download_claim.h"

#include <fmt/format.h>

#include <mutex>
#include <set>

namespace tindlewick::whisper::download {
namespace {
std::mutex claims_mutex;
std::set<std::string> claimed_keys;  // guarded by claims_mutex
}  // namespace

Result<DownloadClaim> DownloadClaim::acquire(const std::string& key, std::string_view display_name) {
  std::lock_guard lock(claims_mutex);
  // A duplicate insert reports false, so test and claim are one step under the lock.
  if (!claimed_keys.insert(key).second) {
    return std::unexpected(TindlewickError::model_download(
        fmt::format("{} is already being downloaded. Wait for it to finish.", display_name)));
  }
  return DownloadClaim(key);
}

DownloadClaim::DownloadClaim(DownloadClaim&& other) noexcept : key_(std::move(other.key_)) {
  // A moved-from string may keep its text, and the source's destructor would then release the new
  // claim's key.
  other.key_.clear();
}

DownloadClaim::~DownloadClaim() {
  if (key_.empty()) return;
  std::lock_guard lock(claims_mutex);
  claimed_keys.erase(key_);
}

}  // namespace tindlewick::whisper::download
