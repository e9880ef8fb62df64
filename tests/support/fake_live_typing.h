#pragma once
// A live::LiveTyping that counts session starts and hands back a result set
// by the test when stopped.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "live/live_typing.h"

namespace tindlewick::test_support {

class FakeLiveTyping final : public live::LiveTyping {
 public:
  void maybe_start(const paste::DeliveryTarget&) override { starts_.fetch_add(1); }
  std::optional<live::LiveResult> stop() override {
    stops_.fetch_add(1);
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = on_stop_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    return std::exchange(result_, std::nullopt);
  }
  // Runs inside every stop (to look at the rest of the run at that moment).
  void on_stop(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_stop_ = std::move(hook);
  }
  // What the next stop returns (nothing: no session ran).
  void finish_with(std::optional<live::LiveResult> result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
  }
  int starts() const { return starts_.load(); }
  int stops() const { return stops_.load(); }

 private:
  std::mutex mutex_;
  std::optional<live::LiveResult> result_;
  std::function<void()> on_stop_;
  std::atomic<int> starts_{0};
  std::atomic<int> stops_{0};
};

}  // namespace tindlewick::test_support
