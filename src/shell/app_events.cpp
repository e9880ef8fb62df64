/*
 * Decides what becomes of the main window when it is closed or the program is started again; a
 * second launch posts its window work to the main loop and hands claims to the task runner.
 */
#include "shell/app_events.h"

#include "core/logging.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

}  // namespace

void show_main_window(web_host::WindowHost& windows) {
  if (!windows.has_window("main")) return;
  windows.unminimize("main");
  windows.show("main");
  windows.focus("main");
}

void show_main_window_from_any_thread(web_host::MainLoop& loop, web_host::WindowHost& windows) {
  loop.post([&windows] { show_main_window(windows); });
}

bool on_main_window_close(const state::AppState& state, web_host::WindowHost& windows) {
  if (state.quit_requested.load()) {
    windows.request_exit(0);
    return true;
  }
  windows.hide("main");
  return false;
}

void on_second_launch(SecondLaunchServices& s, const web_host::SecondLaunch& launch) {
  log().info("[SingleInstance] Second instance launched with {} arg(s)", launch.args.size());
  for (const auto& arg : launch.args) {
    // An argument that yields no token is passed over. The task holds its own copy of the token,
    // as the loop's may be gone when it runs, but just a reference to claims, which must outlive
    // it.
    if (auto token = s.claims.accept(arg, claim::LinkSource::SecondLaunch)) {
      s.tasks.spawn(
          [&claims = s.claims, token = *token] { claims.claim(token, claim::LinkSource::SecondLaunch); });
    }
  }
  show_main_window_from_any_thread(s.loop, s.windows);
  s.updater.check(false);
}

}  // namespace tindlewick::shell
