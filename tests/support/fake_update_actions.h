/*
 * Stands in for the updater's actions with values the test sets and counters it reads back, all
 * under one mutex. Nothing is installed, and the actions leave the ready version unchanged, so it
 * stays until set_ready replaces it.
 */
#pragma once
// UpdateActions whose waiting version the test sets; installs are counted,
// and install_and_restart answers with the failure the test chose.

#include <mutex>
#include <optional>
#include <string>

#include "updater/update_actions.h"

namespace tindlewick::test_support {

class FakeUpdateActions final : public updater::UpdateActions {
 public:
  std::optional<std::string> ready_version() override {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  std::optional<std::string> install_and_restart() override {
    std::lock_guard lock(mutex_);
    // Counted before the answer, so attempts that report a failure are included.
    ++restarts_;
    return restart_failure_;
  }
  void install_on_quit() override {
    std::lock_guard lock(mutex_);
    ++quits_;
  }

  void set_ready(std::optional<std::string> version) {
    std::lock_guard lock(mutex_);
    ready_ = std::move(version);
  }
  // The message stays for later restarts until replaced; nullopt removes it.
  void fail_restart_with(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    restart_failure_ = std::move(message);
  }
  int restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
  }
  int quits() const {
    std::lock_guard lock(mutex_);
    return quits_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> ready_;
  std::optional<std::string> restart_failure_;
  int restarts_ = 0;
  int quits_ = 0;
};

}  // namespace tindlewick::test_support
