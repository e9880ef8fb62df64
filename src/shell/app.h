#pragma once
// The program's entry: configures logging, builds the shared state, makes
// sure only one instance runs (a second start hands its arguments over and
// ends with 0), builds every service of the application on the real
// platform, opens the main window, runs the set-up hook and then the GTK main
// loop until an exit is requested. Returns the process's exit code.
//
// Fatal start-up failures print one line to standard error and return a
// non-zero code: 1 when the single-instance folder or the platform (display,
// audio) cannot be used, 1 with "Failed to setup app: {}" when the set-up
// hook fails (tray or hotkeys).

#include "shell/program_config.h"

namespace tindlewick::shell {

// With the built-in configuration (builtin_program_config()).
int run(int argc, char** argv);

// With `config`: the version, update feed and key and provider addresses of
// a test copy.
int run(int argc, char** argv, const ProgramConfig& config);

}  // namespace tindlewick::shell
