/*
 * Keeps windows by id, process identities by pid and the id of the front window, all under one
 * mutex. Tests shape this state with add_window, bring_front and close_window; frontmost_app and
 * app_identity read it, and activate_app may change which window is in front. Adding a window does
 * not raise it, so frontmost_app has no answer until bring_front or a successful activation.
 */
#pragma once
// Windows of a pretend desktop: which one is frontmost, which processes are
// running, and how a window answers activation (comes to the front, stays
// behind, or is gone). Activation that fails sleeps its limit on the clock.

#include <map>
#include <mutex>

#include "core/clock.h"
#include "native/focus.h"

namespace tindlewick::test_support {

class FakeDesktopFocus final : public native::DesktopFocus {
 public:
  explicit FakeDesktopFocus(Clock& clock) : clock_(clock) {}

  struct Window {
    std::int32_t pid = 0;
    std::string bundle_id;
    bool comes_front = true;  // activation brings it to the front
  };

  std::optional<native::FrontmostApp> frontmost_app() override {
    std::lock_guard lock(mutex_);
    ++frontmost_calls_;
    // bring_front accepts an id without checking it, so the front id may name no window; at()
    // below would then throw.
    if (front_ == 0 || !windows_.contains(front_)) return std::nullopt;
    const auto& w = windows_.at(front_);
    return native::FrontmostApp{w.pid, w.bundle_id, front_};
  }

  std::optional<native::AppIdentity> app_identity(std::int32_t pid) override {
    std::lock_guard lock(mutex_);
    auto it = identities_.find(pid);
    if (it == identities_.end()) return std::nullopt;
    return it->second;
  }

  native::ActivateOutcome activate_app(std::int32_t pid, std::uint64_t window_id,
                                       std::chrono::milliseconds limit) override {
    std::chrono::milliseconds sleep{0};
    native::ActivateOutcome outcome;
    {
      std::lock_guard lock(mutex_);
      ++activations_;
      std::uint64_t target = window_id;
      // Window id 0 means a window of the process. The loop runs on to the last match, so with
      // windows 3 and 7 of pid 42 the target is 7.
      if (target == 0)
        for (const auto& [id, w] : windows_)
          if (w.pid == pid) target = id;
      const bool front = target != 0 && front_ == target;
      if (front) return native::ActivateOutcome::Front;
      // Counted before the lookup, so a request that ends in Gone counts too.
      ++activation_requests_;
      auto it = windows_.find(target);
      if (it == windows_.end()) return native::ActivateOutcome::Gone;
      if (it->second.comes_front) {
        front_ = target;
        outcome = native::ActivateOutcome::Front;
      } else {
        sleep = limit;
        outcome = native::ActivateOutcome::NotFront;
      }
    }
    // Sleeps after the lock is released: a clock's sleep can run a test hook that calls back into
    // this object, which would deadlock on the mutex.
    if (sleep.count() > 0) clock_.sleep_for(sleep);
    return outcome;
  }

  // ---- test controls
  void add_window(std::uint64_t id, Window window) {
    std::lock_guard lock(mutex_);
    // Must come before the move below, which empties the window's bundle_id. Pid 42 gets the name
    // "app42".
    identities_[window.pid] = native::AppIdentity{"app" + std::to_string(window.pid), window.bundle_id};
    windows_[id] = std::move(window);
  }
  void close_window(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(id); it != windows_.end()) {
      identities_.erase(it->second.pid);
      windows_.erase(it);
    }
    if (front_ == id) front_ = 0;
  }
  void set_identity(std::int32_t pid, native::AppIdentity identity) {
    std::lock_guard lock(mutex_);
    identities_[pid] = std::move(identity);
  }
  void bring_front(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    front_ = id;
  }
  // Activation requests that had to be sent (the target was not in front).
  int activation_requests() const {
    std::lock_guard lock(mutex_);
    return activation_requests_;
  }
  int frontmost_calls() const {
    std::lock_guard lock(mutex_);
    return frontmost_calls_;
  }

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Window> windows_;
  std::map<std::int32_t, native::AppIdentity> identities_;
  std::uint64_t front_ = 0;
  int activations_ = 0;
  int activation_requests_ = 0;
  int frontmost_calls_ = 0;
};

}  // namespace tindlewick::test_support
