#pragma once
// One download per model at a time, across both engine kinds.

#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "state/guarded.h"

namespace tindlewick::download {

// The keys of the downloads running in this process
// (AppState::download_claims in the program; tests make their own).
using ClaimedDownloads = state::Guarded<std::set<std::string>>;

// Holds the right to download one model; released when destroyed. Two runs
// for the same model would race on the same destination (and, for fixed
// temporary names, on the same partial file), so the second is refused.
class DownloadClaim {
 public:
  DownloadClaim(DownloadClaim&&) noexcept;
  DownloadClaim& operator=(DownloadClaim&&) = delete;
  ~DownloadClaim();

  // Claims `key` (a stable name of the model) in `claims`, which must outlive
  // the claim. Fails with "{display_name} is already being downloaded. Wait
  // for it to finish." while another claim on `key` is alive. Any thread;
  // holds the claims' lock only to add or remove the key.
  static Result<DownloadClaim> acquire(ClaimedDownloads& claims, const std::string& key,
                                       std::string_view display_name);

 private:
  DownloadClaim(ClaimedDownloads& claims, std::string key) : claims_(&claims), key_(std::move(key)) {}
  ClaimedDownloads* claims_;
  std::string key_;
};

}  // namespace tindlewick::download
