#pragma once
// The logger of the settings commands, target "tindlewick_lib::settings".

#include "core/logging.h"

namespace tindlewick::settings_commands {

TW_NAMED_LOGGER(commands_log, "tindlewick_lib::settings");

}  // namespace tindlewick::settings_commands
