/*
 * Folds named events into the view the page shows, one at a time: the caller passes in the current
 * view and keeps the returned one, so nothing is stored here.
 */
#include "pill/pill_page.h"

#include <algorithm>
#include <cmath>

namespace tindlewick::pill {

PillView apply_pill_event(PillView view, std::string_view name, const nlohmann::ordered_json& payload) {
  if (name == "recording-started") return {PillState::Recording, 0};
  if (name == "audio-level") {
    // A level arriving outside a recording is dropped, so a late one cannot move the meter. A
    // level of 0.03 gives sqrt(0.36) = 0.6; negative input counts as 0, which keeps sqrt from
    // returning NaN.
    if (view.state == PillState::Recording && payload.is_number())
      view.level = std::min(1.0, std::sqrt(std::max(0.0, 12 * payload.get<double>())));
    return view;
  }
  if (name == "recording-stopped" || name == "transcribing") return {PillState::Transcribing, 0};
  if (name == "processing-started") return {PillState::Processing, 0};
  // Only ends a transcription: if processing or a new recording has already begun, that state
  // stays.
  if (name == "transcription-complete")
    return view.state == PillState::Transcribing ? PillView{PillState::Idle, 0} : view;
  if (name == "processing-complete" || name == "processing-error" || name == "pipeline-complete" ||
      name == "pipeline-aborted")
    return {PillState::Idle, 0};
  if (name == "pipeline-error") return {PillState::Error, 0};
  return view;
}

std::string_view state_label(PillState state) {
  switch (state) {
    case PillState::Recording:
      return "Recording";
    case PillState::Transcribing:
      return "Transcribing";
    case PillState::Processing:
      return "Processing";
    case PillState::Error:
      return "Error";
    case PillState::Idle:
      break;
  }
  return "Idle";
}

}  // namespace tindlewick::pill
