/*
 * Bundles a stopped capture with its context. The start instant and mode are taken only after a
 * successful stop, so a failed one leaves them untouched.
 */
#include "dictation/recording.h"

#include "dictation/dictation.h"

namespace tindlewick::dictation {

Result<Recording> stop_recording(Dictation& d) {
  auto& s = d.services;
  auto captured = TW_TRY(s.capture.stop_recording());
  return Recording{std::move(captured.samples), captured.sample_rate, s.state.recording_started_at.take(),
                   paste::saved_target(s.state), s.state.mode_override.take()};
}

}  // namespace tindlewick::dictation
