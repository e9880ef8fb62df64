#pragma once
// The logger of the Whisper engine, target "tindlewick_lib::whisper::engine".

#include <spdlog/logger.h>

#include "core/logging.h"

namespace tindlewick::whisper::engine {

inline spdlog::logger& engine_log() {
  static spdlog::logger& logger = logging::logger("tindlewick_lib::whisper::engine");
  return logger;
}

}  // namespace tindlewick::whisper::engine
