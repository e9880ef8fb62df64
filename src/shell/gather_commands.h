#pragma once
// The program's IPC commands, gathered from the areas that serve them over
// the running services. The shell's tests check the list against the command
// table (web_host/command_table.h).
//
// Threads: any; the commands keep references into `services`.

#include <vector>

#include "ipc/command.h"
#include "shell/app_services.h"

namespace tindlewick::shell {

std::vector<ipc::Command> gather_commands(AppServices& services);

}  // namespace tindlewick::shell
