#pragma once
// The settings commands as the IPC router calls them: name, argument keys
// with their strict readers, and the body. The router looks a call's name up
// in this list and replies with what `invoke` returns.

#include <vector>

#include "ipc/command.h"
#include "settings_commands/command_services.h"

namespace tindlewick::settings_commands {

// Every command of the settings window's plain, list, mode and hotkey
// settings, bound to `services`, which must outlive the returned commands.
std::vector<ipc::Command> settings_commands(SettingsCommandServices& services);

}  // namespace tindlewick::settings_commands
