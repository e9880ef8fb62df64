#pragma once
// The pill's own small page until the web front end takes over: the
// dictation state and the microphone level, followed from the events the
// native side sends to the pages. Pure; any thread.

#include <nlohmann/json.hpp>
#include <string_view>

namespace tindlewick::pill {

enum class PillState { Idle, Recording, Transcribing, Processing, Error };

struct PillView {
  PillState state = PillState::Idle;
  // 0 to 1, shown while recording: min(1, sqrt(12 × the event's RMS level)).
  double level = 0;
  bool operator==(const PillView&) const = default;
};

// The view after one event; events the page does not follow leave it as it
// is.
PillView apply_pill_event(PillView view, std::string_view name, const nlohmann::ordered_json& payload);

// "Idle", "Recording", "Transcribing", "Processing", "Error".
std::string_view state_label(PillState state);

}  // namespace tindlewick::pill
