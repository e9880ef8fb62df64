#pragma once
// Thread starters for code that takes an audio::capture::ThreadStarter:
// threads whose ends a test can wait for, and a switch that makes starting
// one fail as std::thread does when the system has none left.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace tindlewick::test_support {

class CountedThreads {
 public:
  // A starter over this counter, which must outlive every thread it starts.
  std::function<std::thread(std::function<void()>)> starter() {
    return [this](std::function<void()> body) -> std::thread {
      if (refuse.load())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread([this, body = std::move(body)] {
        body();
        {
          std::lock_guard lock(mutex_);
          ++ended_;
        }
        changed_.notify_all();
      });
    };
  }

  // Waits (up to ten seconds) until `n` threads have ended in total.
  bool wait_for_ended(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_ >= n; });
  }

  // While true, starting a thread fails.
  std::atomic<bool> refuse{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int ended_ = 0;
};

}  // namespace tindlewick::test_support
