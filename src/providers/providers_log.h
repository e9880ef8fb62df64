#pragma once
// The log target of the provider area.

#include <spdlog/logger.h>

#include "core/logging.h"

namespace tindlewick::providers {

inline spdlog::logger& providers_log() {
  static auto& logger = logging::logger("tindlewick_lib::providers");
  return logger;
}

}  // namespace tindlewick::providers
