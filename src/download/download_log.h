#pragma once
// The logger of the verified-download machinery, target
// "tindlewick_lib::whisper::download".

#include "core/logging.h"

namespace tindlewick::download {

inline constexpr const char* kDownloadLogTarget = "tindlewick_lib::whisper::download";

TW_NAMED_LOGGER(download_log, kDownloadLogTarget);

}  // namespace tindlewick::download
