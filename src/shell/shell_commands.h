#pragma once
// The shell's own share of the command table: the seam commands of the
// updater (area_seams.h), and the command the
// shell answers itself, `get_gpu_crash_recovery` (the shared state's flag
// that start-up GPU crash recovery turned the GPU off).

#include <vector>

#include "ipc/command.h"
#include "shell/area_seams.h"
#include "state/app_state.h"

namespace tindlewick::shell {

// Bound to the references, which must outlive the commands.
std::vector<ipc::Command> shell_commands(const state::AppState& state, UpdaterCommands& updater);

}  // namespace tindlewick::shell
