/*
 * Keeps pending tasks ordered by deadline and hands them to the runner when due, so the timer
 * thread itself runs none of them. timers_ is keyed by deadline and id, and deadlines_ leads from
 * an id back to that key; both change together under mutex_. Scheduling wakes the thread, which
 * works out its sleep afresh.
 */
#include "runtime/timer_service.h"

#include <vector>

#include "core/thread_guard.h"

namespace tindlewick::runtime {
namespace {

// The longest the thread sleeps before looking at the clock again, so a clock
// that is not the system's steady clock is still followed.
constexpr std::chrono::seconds kLongestNap{60};

}  // namespace

// The thread uses the other members at once, so thread_ must be initialised after all of them,
// which the declaration order in the class decides.
TimerService::TimerService(Clock& clock, TaskRunner& runner)
    : clock_(clock),
      runner_(runner),
      thread_([this] { run_guarded("timer thread", [this] { thread_loop(); }); }) {}

TimerService::~TimerService() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    timers_.clear();
    deadlines_.clear();
  }
  // Notified and joined without the lock, because the thread needs mutex_ to see stopping_ and
  // leave. Timers still pending are dropped, not run.
  changed_.notify_all();
  thread_.join();
}

TimerService::TimerId TimerService::schedule_at(std::chrono::steady_clock::time_point deadline,
                                                std::function<void()> task) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    // The id makes keys unique and lets equal deadlines come due in the order they were scheduled.
    timers_.emplace(std::make_pair(deadline, id), std::move(task));
    deadlines_.emplace(id, deadline);
  }
  changed_.notify_all();
  return id;
}

TimerService::TimerId TimerService::schedule_after(std::chrono::nanoseconds delay,
                                                   std::function<void()> task) {
  return schedule_at(clock_.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay),
                     std::move(task));
}

// False means the id is unknown, already cancelled or already handed to the runner; a task handed
// over can't be called back.
bool TimerService::cancel(TimerId id) {
  std::function<void()> dropped;  // released after the lock
  std::lock_guard lock(mutex_);
  auto it = deadlines_.find(id);
  if (it == deadlines_.end()) return false;
  auto timer = timers_.find(std::make_pair(it->second, id));
  dropped = std::move(timer->second);
  timers_.erase(timer);
  deadlines_.erase(it);
  return true;
}

std::size_t TimerService::fire_due() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
      auto first = timers_.begin();
      deadlines_.erase(first->first.second);
      due.push_back(std::move(first->second));
      timers_.erase(first);
    }
  }
  // Spawned after the lock is released, so the runner is free to call back into this service. With
  // the clock at 10 s and deadlines of 5, 10 and 12 s, two tasks go out, earliest first.
  for (auto& task : due) runner_.spawn(std::move(task));
  return due.size();
}

std::size_t TimerService::pending() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void TimerService::thread_loop() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      if (timers_.empty()) {
        changed_.wait(lock);
      } else {
        // A timer 150 s away is reached in naps of 60, 60 and 30 s; early or spurious wakes only
        // cost a fire_due that finds nothing.
        const auto remaining = timers_.begin()->first.first - clock_.now();
        if (remaining > std::chrono::steady_clock::duration::zero())
          changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(remaining, kLongestNap));
      }
      if (stopping_) return;
    }
    fire_due();
  }
}

}  // namespace tindlewick::runtime
