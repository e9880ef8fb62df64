#pragma once
// UpdaterWindows over a set of labels: which are visible, what was hidden and
// shown, in order.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "updater/updater_windows.h"

namespace tindlewick::test_support {

class FakeUpdaterWindows final : public updater::UpdaterWindows {
 public:
  explicit FakeUpdaterWindows(std::set<std::string> visible = {"main", "pill"})
      : visible_(std::move(visible)) {}

  std::vector<std::string> visible() override {
    std::lock_guard lock(mutex_);
    return {visible_.begin(), visible_.end()};
  }
  void hide_all() override {
    std::lock_guard lock(mutex_);
    visible_.clear();
    calls_.push_back("hide_all");
  }
  void show(const std::string& label) override {
    std::lock_guard lock(mutex_);
    visible_.insert(label);
    calls_.push_back("show " + label);
  }
  // Starts over with these windows visible and no calls recorded.
  void reset(std::set<std::string> visible) {
    std::lock_guard lock(mutex_);
    visible_ = std::move(visible);
    calls_.clear();
  }
  std::set<std::string> shown_now() const {
    std::lock_guard lock(mutex_);
    return visible_;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> visible_;
  std::vector<std::string> calls_;
};

}  // namespace tindlewick::test_support
