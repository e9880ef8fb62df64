#pragma once
// An UpdaterService that only counts the checks it was asked for.

#include <mutex>
#include <vector>

#include "updater/updater_service.h"

namespace tindlewick::test_support {

class FakeUpdater final : public updater::UpdaterService {
 public:
  void check(bool force) override {
    std::lock_guard lock(mutex_);
    checks_.push_back(force);
  }
  // The force flag of every check, in order.
  std::vector<bool> checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> checks_;
};

}  // namespace tindlewick::test_support
