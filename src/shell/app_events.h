#pragma once
// The handlers that live for the whole run: the main window's close request,
// a second launch of the program, and showing the main window.
//
// Threads: `on_main_window_close` on the main loop; `on_second_launch` on the
// single-instance listener thread (its window work is posted to the main
// loop, its claims and the update check go to workers);
// `show_main_window_from_any_thread` from anywhere.

#include <string>
#include <vector>

#include "claim/link_handler.h"
#include "runtime/task_runner.h"
#include "state/app_state.h"
#include "updater/updater_service.h"
#include "web_host/main_loop.h"
#include "web_host/single_instance.h"
#include "web_host/web_shell.h"

namespace tindlewick::shell {

// Un-minimises, shows and focuses `main`, in that order. Main loop.
void show_main_window(web_host::WindowHost& windows);

// Posts show_main_window to the main loop.
void show_main_window_from_any_thread(web_host::MainLoop& loop, web_host::WindowHost& windows);

// While an update install is under way (quit_requested) the close goes ahead
// and the process exits with 0 (answers true); otherwise `main` is hidden and
// the close cancelled (false).
bool on_main_window_close(const state::AppState& state, web_host::WindowHost& windows);

struct SecondLaunchServices {
  claim::ClaimLinkHandler& claims;
  runtime::TaskRunner& tasks;
  web_host::MainLoop& loop;
  web_host::WindowHost& windows;
  updater::UpdaterService& updater;
};

// Logs "[SingleInstance] Second instance launched with {} arg(s)", starts a
// claim task for each claim link among the arguments (in order), shows the
// main window and starts an update check that may be skipped when recent.
void on_second_launch(SecondLaunchServices& services, const web_host::SecondLaunch& launch);

}  // namespace tindlewick::shell
