#pragma once
// A Clock whose time moves only when told to, or when code under test sleeps:
// sleep_for returns at once after advancing the time by the requested amount,
// first running the hook set with on_sleep (outside the clock's lock), so a
// test can interleave another thread at that moment.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "core/clock.h"

namespace tindlewick::test_support {

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  std::chrono::system_clock::time_point wall_now() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::function<void(std::chrono::nanoseconds)> hook;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      hook = on_sleep_;
    }
    if (hook) hook(duration);
    advance(duration);
  }
  void on_sleep(std::function<void(std::chrono::nanoseconds)> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
  }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    steady_ += duration;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
  }
  void set_wall(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    wall_ = t;
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1000)};
  std::chrono::system_clock::time_point wall_{std::chrono::seconds(1'700'000'000)};
  std::function<void(std::chrono::nanoseconds)> on_sleep_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace tindlewick::test_support
