#pragma once
// The updater's IPC commands:
//   get_update_status -> UpdateStatus                         main loop
//   get_update_check_info -> UpdateCheckInfo                  main loop
//   dismiss_update {version: string} -> null                  main loop
//   take_post_update_notice -> string or null                 main loop
//   begin_update_install -> null                              main loop
//   check_for_updates {force: bool} -> UpdateStatus           worker pool
//   install_update -> null (rejects with the message)         worker pool
//   debug_update_check -> string (never rejects)              worker pool
// Settings failures reject with the error's text ("Settings error: ...",
// "IO error: ...").

#include <vector>

#include "ipc/command.h"
#include "updater/updater.h"

namespace tindlewick::updater {

// Bound to `app`, which must outlive the commands.
std::vector<ipc::Command> updater_commands(UpdaterContext& app);

}  // namespace tindlewick::updater
