/*
 * Collects crash uploads for tests: the override appends each report with its token under a mutex,
 * and the accessor copies the list under the same mutex, so a test may look while another thread
 * uploads.
 */
#pragma once
// A crash_reporter::CrashUploader that keeps every report it is given.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crash_reporter/crash_report.h"

namespace tindlewick::test_support {

struct UploadedCrash {
  crash_reporter::CrashReport report;
  std::optional<std::string> user_token;
};

class RecordingCrashUploader final : public crash_reporter::CrashUploader {
 public:
  void upload_crash_report(const crash_reporter::CrashReport& report,
                           const std::optional<std::string>& user_token) override {
    std::lock_guard lock(mutex_);
    uploads_.push_back({report, user_token});
  }
  std::vector<UploadedCrash> uploads() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so later uploads don't change it.
    return uploads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<UploadedCrash> uploads_;
};

}  // namespace tindlewick::test_support
