#pragma once
// A MainLoop whose posted work waits until the test runs it (run_pending),
// on the test's own thread, which counts as the main thread.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "web_host/main_loop.h"

namespace tindlewick::test_support {

class FakeMainLoop final : public web_host::MainLoop {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == owner_; }
  // Runs what is posted, one piece at a time, until `done`; the time limit
  // is the test's to play out (nothing here waits): with nothing left to
  // run, it answers as `done` does then.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds) override {
    while (!done())
      if (!run_one()) return done();
    return true;
  }

  // Runs everything posted so far and whatever that posts; returns how many.
  int run_pending() {
    int ran = 0;
    while (run_one()) ++ran;
    return ran;
  }

  // Runs the first piece of posted work; false when there is none.
  bool run_one() {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return false;
      work = std::move(pending_.front());
      pending_.pop_front();
    }
    work();
    return true;
  }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
};

}  // namespace tindlewick::test_support
