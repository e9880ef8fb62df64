#pragma once
// The command the shell answers itself: `get_gpu_crash_recovery` (the shared
// state's flag that start-up GPU crash recovery turned the GPU off).

#include <vector>

#include "ipc/command.h"
#include "state/app_state.h"

namespace tindlewick::shell {

// Bound to `state`, which must outlive the commands.
std::vector<ipc::Command> shell_commands(const state::AppState& state);

}  // namespace tindlewick::shell
