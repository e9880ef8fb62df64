#include <fmt/format.h>

#include <exception>

#include "dictation/pipeline_run.h"

namespace tindlewick::dictation {
namespace {

// Clears the single-flight flag on every way out of the entry.
class InFlightGuard {
 public:
  explicit InFlightGuard(std::atomic<bool>& flag) : flag_(flag) {}
  ~InFlightGuard() { flag_.store(false, std::memory_order_release); }
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;

 private:
  std::atomic<bool>& flag_;
};

void back_to_idle(Dictation& d) {
  auto& state = d.services.state;
  if (state.recording_state.get() != state::RecordingState::Idle)
    state.set_recording_state(state::RecordingState::Idle);
}

// Tells the user about a failed run that did not tell them itself.
void report_failure(Dictation& d, const std::string& message) {
  back_to_idle(d);
  d.services.events.emit("pipeline-error", fmt::format("Dictation failed: {}", message));
}

}  // namespace

Result<void> full_pipeline_with_telemetry(Dictation& d) {
  auto& s = d.services;
  bool idle = false;
  if (!s.state.pipeline_in_flight.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
    dictation_log().warn("[Pipeline] Ignoring trigger — a pipeline run is already in flight");
    return {};
  }
  InFlightGuard guard(s.state.pipeline_in_flight);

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
      back_to_idle(d);
      break;
    case Notice::Given:
      break;
  }
  return std::unexpected(failure.error);
}

}  // namespace tindlewick::dictation
