#pragma once
// One download per model at a time, across both engine kinds.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "state/app_state.h"
#include "state/guarded.h"

namespace tindlewick::download {

// The models claimed in this process (AppState::download_claims in the
// program; tests make their own).
using ClaimedDownloads = state::Guarded<state::DownloadClaimKeys>;

// Holds the right to download one model, or to remove the partial files an
// earlier run left for it; released when destroyed. Two runs for the same
// model would race on the same destination (and, for fixed temporary names,
// on the same partial file), so the second download is refused; a removal
// must not delete the file a download writes, so a download asked for while
// its model's removal runs waits for the removal to end.
class DownloadClaim {
 public:
  DownloadClaim(DownloadClaim&&) noexcept;
  DownloadClaim& operator=(DownloadClaim&&) = delete;
  ~DownloadClaim();

  // Claims `key` (a stable name of the model) for a download in `claims`,
  // which must outlive the claim. While a removal of the model's partial
  // files holds `key`, blocks until it ends (run it from a worker). Fails with
  // "{display_name} is already being downloaded. Wait for it to finish."
  // while another download holds `key`. Any thread; holds the claims' lock
  // only to look at, add or remove the key, and releases it while waiting.
  static Result<DownloadClaim> acquire(ClaimedDownloads& claims, const std::string& key,
                                       std::string_view display_name);

  // Claims `key` for removing the model's partial files of an earlier run;
  // none while a download or another removal holds it. Never waits. Any
  // thread.
  static std::optional<DownloadClaim> acquire_for_removal(ClaimedDownloads& claims, const std::string& key);

 private:
  DownloadClaim(ClaimedDownloads& claims, std::string key) : claims_(&claims), key_(std::move(key)) {}
  ClaimedDownloads* claims_;
  std::string key_;
};

}  // namespace tindlewick::download
