#pragma once
// A frontmost-application query with a settable answer that counts its calls
// and can run a hook on each (to interleave another thread at that point).

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "native/focus.h"

namespace tindlewick::test_support {

class FakeFrontmostApp final : public native::FrontmostAppQuery {
 public:
  std::optional<native::FrontmostApp> frontmost_app() override {
    calls_.fetch_add(1);
    std::function<void()> hook;
    std::optional<native::FrontmostApp> answer;
    {
      std::lock_guard lock(mutex_);
      hook = on_call_;
      answer = answer_;
    }
    if (hook) hook();
    return answer;
  }
  void set_answer(std::optional<native::FrontmostApp> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  void on_call(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_call_ = std::move(hook);
  }
  int calls() const { return calls_.load(); }

 private:
  std::mutex mutex_;
  std::optional<native::FrontmostApp> answer_;
  std::function<void()> on_call_;
  std::atomic<int> calls_{0};
};

}  // namespace tindlewick::test_support
