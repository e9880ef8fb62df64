/*
 * Collects telemetry steps for tests: reports are appended to one list under a mutex, and readers
 * get a copy taken under the same mutex, so a test can assert while other threads still report.
 */
#pragma once
// A StepReporter that keeps every reported step, in order, for assertions.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/telemetry.h"

namespace tindlewick::test_support {

struct ReportedStep {
  std::string session_id;
  std::string step;
  std::string status;
  std::optional<std::string> details;
  telemetry::TelemetryIdentity identity;
};

class RecordingStepReporter final : public telemetry::StepReporter {
 public:
  void log_step(const std::string& session_id, const std::string& step, const std::string& status,
                const std::optional<std::string>& details,
                const telemetry::TelemetryIdentity& identity) override {
    std::lock_guard lock(mutex_);
    // Filled in the field order of ReportedStep; the first three are all strings, so swapping two
    // would still compile.
    steps_.push_back({session_id, step, status, details, identity});
  }
  std::vector<ReportedStep> steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ReportedStep> steps_;
};

}  // namespace tindlewick::test_support
