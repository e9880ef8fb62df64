#pragma once
// One finished recording as the pipeline receives it: everything a run
// needs to know about what was recorded, handed from the stop to the stages
// instead of being read back from the shared state along the way
// (DictationSession::end_recording makes it).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "paste/delivery.h"

namespace tindlewick::dictation {

struct Recording {
  // Mono, at `sample_rate`.
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  // When a trigger started it (monotonic); none for a recording started
  // otherwise.
  std::optional<std::chrono::steady_clock::time_point> started_at;
  // The application that had focus when it started.
  paste::DeliveryTarget target;
  // The one-shot processing mode a mode hotkey chose for it.
  std::optional<std::string> mode;
};

}  // namespace tindlewick::dictation
