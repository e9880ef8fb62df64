#pragma once
// The program's entry: configures logging, installs the crash hooks, makes
// sure only one instance runs (a second start hands its arguments over and
// ends with 0), builds the shared state, the Linux platform
// (shell/platform.h) and every service of the application over it
// (shell/app_services.h), runs the set-up hook (shell/setup_hooks.h), which
// registers the hotkeys first and then has the windows made: the commands
// gathered (shell/gather_commands.h), the windows module loaded
// (web_host/web_shell_module.h) and the main window opened; then it runs the
// GTK main loop. The running application ends through web_host/process_end.h
// (Quit, an update's exit, SIGTERM or SIGINT); `run` does not come back then.
//
// Fatal start-up failures print one line to standard error and return a
// non-zero code: 1 when the single-instance folder or the platform (display,
// audio) cannot be used, with the display named (or the Wayland-only session
// said) when there is no X display; 1 with "Failed to setup app: {}" when
// the set-up hook fails (hotkeys, the windows module, tray).

#include "shell/program_config.h"

namespace tindlewick::shell {

// With the built-in configuration (builtin_program_config()).
int run(int argc, char** argv);

// With `config`: the version, update feed and key and provider addresses of
// a test copy.
int run(int argc, char** argv, const ProgramConfig& config);

}  // namespace tindlewick::shell
