/*
 * Runs the shutdown steps once, in the first caller's thread, while calls from other threads wait
 * until the exit step has returned.
 */
#include "web_host/process_end.h"

#include "core/logging.h"

namespace tindlewick::web_host {
namespace {

TW_LOGGER("tindlewick_lib");

}  // namespace

void ProcessEnd::end(int code) {
  {
    std::unique_lock lock(mutex_);
    if (started_) {
      // Asked again from the loop the first call runs while it settles.
      if (ender_ == std::this_thread::get_id()) return;
      ended_.wait(lock, [this] { return finished_; });
      return;
    }
    started_ = true;
    ender_ = std::this_thread::get_id();
  }
  // The mutex is free from here on: settle may run the main loop, and a repeated call from there
  // must be able to lock it.
  if (steps_.release_hotkeys) steps_.release_hotkeys();
  if (steps_.close_instance) steps_.close_instance();
  if (steps_.remove_run_files) steps_.remove_run_files();
  if (steps_.settle) steps_.settle();
  log().info("[Shutdown] Hotkeys released and instance socket removed; exiting with code {}", code);
  steps_.exit(code);
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  ended_.notify_all();
}

}  // namespace tindlewick::web_host
