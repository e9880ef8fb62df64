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

namespace tindlewick::shell {

int run(int argc, char** argv);

}  // namespace tindlewick::shell
