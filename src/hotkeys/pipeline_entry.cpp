#include <fmt/format.h>

#include <exception>

#include "hotkeys/pipeline_run.h"

namespace tindlewick::hotkeys {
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
    hotkeys_log().warn("[Pipeline] Ignoring trigger — a pipeline run is already in flight");
    return {};
  }
  InFlightGuard guard(s.state.pipeline_in_flight);

  RunContext run;
  run.session_id = telemetry::make_session_id(s.clock.wall_now(), s.process_id);
  const telemetry::TelemetryIdentity identity = telemetry::identity_snapshot(s.state);

  Result<void> result;
  try {
    result = full_pipeline(d, run);
  } catch (const std::exception& e) {
    // Nothing else would put the state back to Idle: every later trigger
    // would be refused as busy. The runner reports the crash itself.
    s.telemetry.log_step(run.session_id, "pipeline", "failed", e.what(), identity);
    if (!run.reported) report_failure(d, e.what());
    throw;
  } catch (...) {
    s.telemetry.log_step(run.session_id, "pipeline", "failed", "unknown failure", identity);
    if (!run.reported) report_failure(d, "unknown failure");
    throw;
  }
  if (!result) {
    const std::string message = result.error().to_string();
    s.telemetry.log_step(run.session_id, "pipeline", "failed", message, identity);
    // Failures before transcription (a failed stop, resampling) arrive with
    // the state already Idle; they are reported too, so that no recording
    // vanishes without a word. A stop with nothing recording lost nothing.
    if (run.nothing_recorded)
      back_to_idle(d);
    else if (!run.reported)
      report_failure(d, message);
  }
  return result;
}

}  // namespace tindlewick::hotkeys
