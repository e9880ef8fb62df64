#pragma once
// A TaskRunner that keeps spawned tasks until the test runs them, on the
// test's own thread, so a test sees exactly what was handed to the runtime.

#include <deque>
#include <functional>
#include <mutex>

#include "runtime/task_runner.h"

namespace tindlewick::test_support {

class ManualTaskRunner final : public runtime::TaskRunner {
 public:
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  // Runs queued tasks (and those they spawn) until none is left; returns how
  // many ran.
  int run_all() {
    int ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return ran;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
      ++ran;
    }
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace tindlewick::test_support
