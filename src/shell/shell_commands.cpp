/*
 * Builds a list of one command, whose handler loads the shared flag afresh on each call.
 */
#include "shell/shell_commands.h"

namespace tindlewick::shell {

std::vector<ipc::Command> shell_commands(const state::AppState& state) {
  std::vector<ipc::Command> c;
  c.push_back(
      ipc::make_command("get_gpu_crash_recovery", [&state] { return state.gpu_auto_disabled.load(); }));
  return c;
}

}  // namespace tindlewick::shell
