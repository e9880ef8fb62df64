#pragma once
// The worker pool: the process's TaskRunner.
//
// Tasks here block for long stretches (a dictation run waits for the engine,
// the rewrite request and delivery; a toggle-mode press task waits for the
// whole run), so the pool never lets a queued task wait behind a blocked one:
// a task goes to an idle worker when there is one and otherwise to a new
// worker, up to `max_threads`; only beyond that does it queue. A worker left
// idle for `keep_alive` ends (that wait is plain idle housekeeping on the
// system clock, not a timer anything depends on).
//
// Threads: spawn and wait_idle from any thread, including from inside a task
// (wait_idle from inside a task would wait for itself: don't). A task that
// throws is caught; its description goes to the escape handler (the shell
// turns it into a "panic" crash report) and is logged as
// "[Runtime] Task failed: {}". The destructor lets running and queued tasks
// finish, then joins every worker.
//
// Lock: one mutex guards the queue and the counters; it is never held while a
// task runs or while the escape handler is called.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/task_runner.h"

namespace tindlewick::runtime {

class WorkerPool final : public TaskRunner {
 public:
  // Called with the description of what escaped a task, on that task's
  // worker.
  using EscapeHandler = std::function<void(const std::string& description)>;

  explicit WorkerPool(std::size_t max_threads = 64,
                      std::chrono::milliseconds keep_alive = std::chrono::seconds(10),
                      EscapeHandler on_escape = {});
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task) override;

  // Blocks until no task is queued or running (tasks spawned by running tasks
  // included). For start-up ordering and tests.
  void wait_idle();

  // Workers alive now.
  std::size_t threads() const;

 private:
  void worker_loop();
  void run_one(std::function<void()>& task);
  // Joins workers that ended on their keep-alive; called with the lock held,
  // joins after releasing it.
  std::vector<std::thread> take_finished_locked();

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  const EscapeHandler on_escape_;

  mutable std::mutex mutex_;
  std::condition_variable work_;     // a task was queued, or the pool stops
  std::condition_variable settled_;  // a task finished (wait_idle)
  std::deque<std::function<void()>> queue_;
  std::map<std::thread::id, std::thread> workers_;
  std::vector<std::thread> finished_;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;
};

}  // namespace tindlewick::runtime
