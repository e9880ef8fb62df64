#pragma once
// The one way the running application ends, whoever asks: the tray's Quit
// (after its silent update install), the pill's Quit, the main window closed
// for an update, and the stop signals SIGTERM and SIGINT (log-out, `kill`,
// Ctrl+C). It releases the global hotkeys, removes the single-instance
// socket and the files kept only while the process runs (the tray's
// images), lets what the pages still have to store be stored (bounded: the
// last dictation in the main page's history), logs "[Shutdown] Hotkeys
// released and instance socket removed; exiting with code {}" and ends the
// process with the code, without waiting for tasks that may still wait on
// the network or a model load (and so without running destructors).
//
// Threads: `end` from any thread but the single-instance listener's; the
// first call does the work and the process ends in it, so a later or
// concurrent call never comes back in the application (with a test's `exit`
// that returns, later calls do nothing), except a call from the ending
// thread itself while it runs the main loop to settle (a signal handled
// meanwhile): that one comes back at once and the first call goes on.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tindlewick::web_host {

struct ProcessEndSteps {
  // Releases every global hotkey this process holds; failures are ignored.
  std::function<void()> release_hotkeys;
  // Stops listening for second launches and removes the socket.
  std::function<void()> close_instance;
  // Removes the files this process keeps only while it runs; failures are
  // ignored.
  std::function<void()> remove_run_files;
  // Waits, within its own bound, until the pages have stored what they
  // still must; may run the main loop meanwhile (MainLoop::run_until).
  std::function<void()> settle;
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
  std::mutex mutex_;
  std::condition_variable ended_;
  bool started_ = false;   // guarded by mutex_
  bool finished_ = false;  // guarded by mutex_
  std::thread::id ender_;  // guarded by mutex_
};

}  // namespace tindlewick::web_host
