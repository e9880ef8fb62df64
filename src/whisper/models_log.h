#pragma once
// The logger of the model files, the engine cache and the preload, target
// "tindlewick_lib::whisper::models".

#include <spdlog/logger.h>

#include "core/logging.h"

namespace tindlewick::whisper::models {

inline constexpr const char* kModelsLogTarget = "tindlewick_lib::whisper::models";

inline spdlog::logger& models_log() {
  static spdlog::logger& logger = logging::logger(kModelsLogTarget);
  return logger;
}

}  // namespace tindlewick::whisper::models
