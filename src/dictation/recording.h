#pragma once
// One finished recording as the pipeline receives it: everything a run
// needs to know about what was recorded, handed from the stop to the stages
// instead of being read back from the shared state along the way.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "paste/delivery.h"

namespace tindlewick::dictation {

struct Dictation;

struct Recording {
  // Mono, at `sample_rate`.
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  // When a trigger started it (monotonic; AppState `recording_started_at`);
  // none for a recording started otherwise.
  std::optional<std::chrono::steady_clock::time_point> started_at;
  // The application that had focus when it started.
  paste::DeliveryTarget target;
  // The one-shot processing mode a mode hotkey chose for it (AppState
  // `mode_override`).
  std::optional<std::string> mode;
};

// Stops the capture and takes the recording with its start instant, target
// and mode out of the shared state: the instant and the mode are left
// empty (taking the instant also disarms the length cap), the target stays
// for live typing. Fails as the capture's stop does (nothing is taken then).
// Blocks until the capture thread has ended; call on a worker.
Result<Recording> stop_recording(Dictation& dictation);

}  // namespace tindlewick::dictation
