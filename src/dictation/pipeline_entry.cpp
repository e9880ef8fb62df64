#include <fmt/format.h>

#include <exception>

#include "dictation/pipeline_run.h"

namespace tindlewick::dictation {
namespace {

// Gives the run claim back on every way out of the entry.
class RunClaim {
 public:
  explicit RunClaim(DictationSession& session) : session_(session) {}
  ~RunClaim() { session_.release_run(); }
  RunClaim(const RunClaim&) = delete;
  RunClaim& operator=(const RunClaim&) = delete;

 private:
  DictationSession& session_;
};

// Tells the user about a failed run that did not tell them itself.
void report_failure(Dictation& d, const std::string& message) {
  d.services.session.fail(fmt::format("Dictation failed: {}", message));
}

}  // namespace

Result<void> full_pipeline_with_telemetry(Dictation& d) {
  auto& s = d.services;
  if (!s.session.claim_run()) {
    dictation_log().warn("[Pipeline] Ignoring trigger — a pipeline run is already in flight");
    return {};
  }
  RunClaim claim(s.session);

  const RunSteps steps{s.steps.new_session_id(), s.steps.identity()};

  RunResult<void> result;
  try {
    result = full_pipeline(d, steps);
  } catch (const std::exception& e) {
    // Nothing else would put the state back to Idle: every later trigger
    // would be refused as busy. The runner reports the crash itself.
    steps.log(d, "pipeline", "failed", e.what());
    report_failure(d, e.what());
    throw;
  } catch (...) {
    steps.log(d, "pipeline", "failed", "unknown failure");
    report_failure(d, "unknown failure");
    throw;
  }
  if (result) return {};
  const RunError& failure = result.error();
  const std::string message = failure.error.to_string();
  steps.log(d, "pipeline", "failed", message);
  // Failures before transcription (a failed stop, resampling) arrive with
  // the state already Idle; they are reported too, so that no recording
  // vanishes without a word.
  switch (failure.notice) {
    case Notice::Due:
      report_failure(d, message);
      break;
    case Notice::NotDue:
      s.session.settle();
      break;
    case Notice::Given:
      break;
  }
  return std::unexpected(failure.error);
}

}  // namespace tindlewick::dictation
