/*
 * Tracks model keys in two sets under one mutex: `claimed` holds the key of each claim, `removing`
 * also that of a removal. This lets acquire wait for a removal but refuse a second download.
 */
#include "download/download_claim.h"

#include <fmt/format.h>

#include <mutex>

#include "download/download_log.h"

namespace tindlewick::download {

Result<DownloadClaim> DownloadClaim::acquire(ClaimedDownloads& claims, const std::string& key,
                                             std::string_view display_name) {
  std::unique_lock lock(claims.mutex);
  auto& keys = claims.value;
  if (keys.removing.contains(key)) {
    lock.unlock();
    download_log().info("[Download] {} waits for the removal of its partial files of an earlier run",
                        display_name);
    lock.lock();
    // The predicate is checked before sleeping, so a removal that ended while the lock was
    // released for logging is not missed.
    keys.released.wait(lock, [&] { return !keys.removing.contains(key); });
  }
  // Of two downloads woken for the same key, the first inserts it and the second is refused here.
  if (!keys.claimed.insert(key).second) {
    lock.unlock();
    return std::unexpected(TindlewickError::model_download(
        fmt::format("{} is already being downloaded. Wait for it to finish.", display_name)));
  }
  return DownloadClaim(claims, key);
}

std::optional<DownloadClaim> DownloadClaim::acquire_for_removal(ClaimedDownloads& claims,
                                                                const std::string& key) {
  std::lock_guard lock(claims.mutex);
  if (!claims.value.claimed.insert(key).second) return std::nullopt;
  claims.value.removing.insert(key);
  return DownloadClaim(claims, key);
}

DownloadClaim::DownloadClaim(DownloadClaim&& other) noexcept
    : claims_(other.claims_), key_(std::move(other.key_)) {
  other.key_.clear();
}

DownloadClaim::~DownloadClaim() {
  // A moved-from claim stops here. Both acquire functions destroy such a temporary while still
  // holding the mutex, so locking again would deadlock.
  if (key_.empty()) return;
  std::lock_guard lock(claims_->mutex);
  claims_->value.claimed.erase(key_);
  claims_->value.removing.erase(key_);
  // Waiters for different keys share this condition, so all are woken to recheck their own.
  claims_->value.released.notify_all();
}

}  // namespace tindlewick::download
