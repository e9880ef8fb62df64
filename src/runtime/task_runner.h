#pragma once
// Where asynchronous work runs: the hotkey handler, the IPC router and the
// timer service hand tasks to a TaskRunner instead of running them on their
// own thread (the GTK main loop, the hotkey thread, the timer thread), which
// must never block.
//
// The production runner is runtime::WorkerPool (runtime/worker_pool.h).

#include <functional>

namespace tindlewick::runtime {

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Runs `task` on another thread, later; returns at once. Tasks may block
  // (a dictation run waits for transcription and delivery) and may spawn
  // further tasks. What escapes a task is caught by the runner. Any thread.
  virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace tindlewick::runtime
