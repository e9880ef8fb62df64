#include "whisper/download_temp_file.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "whisper/download_log.h"

namespace tindlewick::whisper::download {

TempFileGuard::~TempFileGuard() {
  if (!armed_) return;
  std::error_code ec;
  (void)std::filesystem::symlink_status(path_, ec);
  if (ec) return;  // already gone
  if (!std::filesystem::remove(path_, ec) && ec) {
    download_log().warn("[Download] Failed to remove temp file {}: {}", path_.string(), ec.message());
  }
}

}  // namespace tindlewick::whisper::download
