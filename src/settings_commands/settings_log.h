#pragma once
// The logger of the settings commands, target "tindlewick_lib::settings".

#include <spdlog/logger.h>

#include "core/logging.h"

namespace tindlewick::settings_commands {

inline spdlog::logger& commands_log() {
  static auto& logger = logging::logger("tindlewick_lib::settings");
  return logger;
}

}  // namespace tindlewick::settings_commands
