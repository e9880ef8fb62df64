/*
 * Supplies the state's construction, its log names and the locked setter for the recording state.
 */
#include "state/app_state.h"

namespace tindlewick::state {

// Keeps these atomics from falling back to a hidden lock.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::string_view name(RecordingState state) {
  switch (state) {
    case RecordingState::Idle:
      return "Idle";
    case RecordingState::Recording:
      return "Recording";
    case RecordingState::Transcribing:
      return "Transcribing";
    case RecordingState::Processing:
      return "Processing";
    case RecordingState::Pasting:
      return "Pasting";
  }
  // Reached only by a value outside the enumerators, since each one returns above.
  return "Idle";
}

AppState::AppState() = default;

std::shared_ptr<AppState> AppState::create() { return std::make_shared<AppState>(); }

void AppState::set_recording_state(RecordingState next) { recording_state.set(next); }

}  // namespace tindlewick::state
