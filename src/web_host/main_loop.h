#pragma once
// The GTK main loop as the program's own code sees it: work handed to it from
// any thread runs there later, in the order it was posted. The GLib
// implementation (main_loop_glib.cpp) posts idle callbacks on the default
// main context; tests use tests/support/fake_main_loop.h and run the posted
// work themselves.

#include <chrono>
#include <functional>
#include <memory>

namespace tindlewick::web_host {

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Runs `work` on the main loop after what was posted before it; never runs
  // it inside this call, even on the main loop's own thread. Any thread.
  virtual void post(std::function<void()> work) = 0;
  // True on the thread that runs the main loop.
  virtual bool on_main_thread() const = 0;
  // Main thread only: runs the loop's work in this call (posted work, the
  // windows' and their pages' events; from inside a callback of the loop or
  // with no loop running) until `done` answers true or `limit` has passed,
  // and answers `done`'s last answer. `done` is asked before the first turn,
  // after every turn and at least every 10 ms. For a wait that must not hold
  // up the loop, such as the last steps before the process ends.
  virtual bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;
};

// The default GLib main context, owned by the calling thread (call once, on
// the thread that will run gtk_main).
std::unique_ptr<MainLoop> make_glib_main_loop();

}  // namespace tindlewick::web_host
