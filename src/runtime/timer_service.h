#pragma once
// The process's one timer service: runs a task once a delay has passed on the
// injected Clock. One thread keeps every deadline (the recording length cap of
// each recording, for one), so a timer costs a queue entry, never a sleeping
// thread of its own. A due task is handed to the TaskRunner, never run on the
// timer thread, so a long task (a dictation run) delays no other timer.
//
// Time comes from the Clock: the thread waits for the earliest deadline as
// that clock measures it and checks again on every change. A clock whose time
// moves without anyone waiting (a test's fake clock) does not wake the
// thread: after moving it, call `fire_due`, which hands over every timer that
// is due by then (the thread would do the same once it next looks).
//
// Thread-safe. The lock guards the timer queue only; it is never held while a
// task is handed over or run.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/clock.h"
#include "runtime/task_runner.h"

namespace tindlewick::runtime {

class TimerService {
 public:
  using TimerId = std::uint64_t;

  // `clock` and `runner` must outlive the service. Starts the timer thread.
  TimerService(Clock& clock, TaskRunner& runner);
  // Drops every pending timer (none fires) and joins the thread.
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Runs `task` on the runner once the clock reads `deadline` or later.
  TimerId schedule_at(std::chrono::steady_clock::time_point deadline, std::function<void()> task);
  // Runs `task` on the runner once `delay` has passed from now.
  TimerId schedule_after(std::chrono::nanoseconds delay, std::function<void()> task);
  // Forgets a timer that has not fired; false when it fired or never was.
  bool cancel(TimerId id);

  // Hands every timer due by the clock's current time to the runner, earliest
  // first; returns how many.
  std::size_t fire_due();

  // Timers not yet fired.
  std::size_t pending() const;

 private:
  void thread_loop();

  Clock& clock_;
  TaskRunner& runner_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // (deadline, id) -> task; the id keeps equal deadlines apart and in order.
  std::map<std::pair<std::chrono::steady_clock::time_point, TimerId>, std::function<void()>> timers_;
  std::map<TimerId, std::chrono::steady_clock::time_point> deadlines_;
  TimerId next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tindlewick::runtime
