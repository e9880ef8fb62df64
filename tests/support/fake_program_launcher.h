#pragma once
// A ProgramLauncher that starts nothing: it records every argument vector it
// was asked to start and fails for the programs a test names.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "packaging/program_launcher.h"

namespace tindlewick::test_support {

class FakeProgramLauncher final : public packaging::ProgramLauncher {
 public:
  // Starting `program` (argv[0]) fails with `message`.
  void fail(const std::string& program, std::string message) {
    std::lock_guard lock(mutex_);
    failures_[program] = std::move(message);
  }

  std::expected<pid_t, std::string> start(const std::vector<std::string>& argv) override {
    std::lock_guard lock(mutex_);
    started_.push_back(argv);
    if (const auto it = failures_.find(argv.at(0)); it != failures_.end()) return std::unexpected(it->second);
    return static_cast<pid_t>(10'000 + started_.size());
  }

  // Every attempt, failed ones included, in order.
  std::vector<std::vector<std::string>> attempts() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  std::vector<std::vector<std::string>> started_;
};

}  // namespace tindlewick::test_support
