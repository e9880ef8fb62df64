#pragma once
// One download per model at a time, across both engine kinds.

#include <string>
#include <string_view>

#include "core/error.h"

namespace tindlewick::whisper::download {

// Holds the right to download one model; released when destroyed. Two runs
// for the same model would race on the same destination (and, for fixed
// temporary names, on the same partial file), so the second is refused.
class DownloadClaim {
 public:
  DownloadClaim(DownloadClaim&&) noexcept;
  DownloadClaim& operator=(DownloadClaim&&) = delete;
  ~DownloadClaim();

  // Claims `key` (a stable name of the model) for this process. Fails with
  // "{display_name} is already being downloaded. Wait for it to finish." while
  // another claim on `key` is alive. Any thread.
  static Result<DownloadClaim> acquire(const std::string& key, std::string_view display_name);

 private:
  explicit DownloadClaim(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

}  // namespace tindlewick::whisper::download
