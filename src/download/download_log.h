#pragma once
// The logger of the verified-download machinery, target
// "tindlewick_lib::whisper::download".

#include <spdlog/logger.h>

#include "core/logging.h"

namespace tindlewick::download {

inline constexpr const char* kDownloadLogTarget = "tindlewick_lib::whisper::download";

inline spdlog::logger& download_log() {
  static spdlog::logger& logger = logging::logger(kDownloadLogTarget);
  return logger;
}

}  // namespace tindlewick::download
