#pragma once
// The one way the running application ends, whoever asks: the tray's Quit
// (after its silent update install), the pill's Quit, the main window closed
// for an update, and the stop signals SIGTERM and SIGINT (log-out, `kill`,
// Ctrl+C). It releases the global hotkeys, removes the single-instance
// socket and the files kept only while the process runs (the tray's
// images), logs "[Shutdown] Hotkeys released and instance socket removed;
// exiting with code {}" and ends the process with the code, without waiting
// for tasks that may still wait on the network or a model load (and so
// without running destructors).
//
// Threads: `end` from any thread but the single-instance listener's; the
// first call does the work and the process ends in it, so a later or
// concurrent call never comes back in the application (with a test's `exit`
// that returns, later calls do nothing).

#include <functional>
#include <mutex>

namespace tindlewick::web_host {

struct ProcessEndSteps {
  // Releases every global hotkey this process holds; failures are ignored.
  std::function<void()> release_hotkeys;
  // Stops listening for second launches and removes the socket.
  std::function<void()> close_instance;
  // Removes the files this process keeps only while it runs; failures are
  // ignored.
  std::function<void()> remove_run_files;
  // Flushes the logs and ends the process with the code.
  std::function<void(int code)> exit;
};

class ProcessEnd {
 public:
  explicit ProcessEnd(ProcessEndSteps steps) : steps_(std::move(steps)) {}
  ProcessEnd(const ProcessEnd&) = delete;
  ProcessEnd& operator=(const ProcessEnd&) = delete;

  void end(int code);

 private:
  ProcessEndSteps steps_;
  std::once_flag once_;
};

}  // namespace tindlewick::web_host
