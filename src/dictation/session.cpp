/*
 * Keeps the claim, target, start instant and mode of a dictation behind one mutex and writes the
 * phase to the shared state under it. The starting calls fill these fields, end_recording joins
 * them with the captured samples, and the run then moves the phase on. No phase change touches
 * running_, so a successful claim_run needs its own release_run even after complete or fail.
 */
#include "dictation/session.h"

#include <utility>

namespace tindlewick::dictation {

using state::RecordingState;

void DictationSession::set_phase(RecordingState next) { state_.set_recording_state(next); }

// Needs mutex_ held by the caller. choose_mode uses this form because std::mutex is not recursive
// and idle_without_run would lock it again.
bool DictationSession::idle_without_run_locked() const {
  return !running_ && state_.recording_state.get() == RecordingState::Idle;
}

void DictationSession::announce(RecordingState next, std::string_view event,
                                const nlohmann::ordered_json& payload) {
  {
    // The inner scope frees the mutex before the emit, so a listener that calls back into the
    // session does not deadlock.
    std::lock_guard lock(mutex_);
    set_phase(next);
  }
  events_.emit(event, payload);
}

Result<void> DictationSession::admit_recording() const {
  std::lock_guard lock(mutex_);
  if (running_)
    return std::unexpected(TindlewickError::recording("Previous dictation is still being processed"));
  return {};
}

void DictationSession::recording_starting(paste::DeliveryTarget target) {
  std::lock_guard lock(mutex_);
  target_ = std::move(target);
  set_phase(RecordingState::Recording);
}

void DictationSession::capture_stopped() {
  std::lock_guard lock(mutex_);
  set_phase(RecordingState::Idle);
}

bool DictationSession::idle_without_run() const {
  std::lock_guard lock(mutex_);
  return idle_without_run_locked();
}

void DictationSession::choose_mode(std::optional<std::string> mode) {
  std::lock_guard lock(mutex_);
  // With running_ true and the phase Idle, the new mode is dropped. When accepted, nullopt clears
  // an earlier choice.
  if (idle_without_run_locked()) mode_ = std::move(mode);
}

void DictationSession::recording_began(std::chrono::steady_clock::time_point started) {
  std::lock_guard lock(mutex_);
  started_at_ = started;
}

paste::DeliveryTarget DictationSession::target() const {
  std::lock_guard lock(mutex_);
  return target_;
}

std::optional<std::chrono::steady_clock::time_point> DictationSession::started_at() const {
  std::lock_guard lock(mutex_);
  return started_at_;
}

std::optional<std::string> DictationSession::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

bool DictationSession::claim_run() {
  std::lock_guard lock(mutex_);
  // Test and set share one lock, so of two racing callers one gets true and the other false.
  if (running_) return false;
  running_ = true;
  return true;
}

void DictationSession::release_run() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

bool DictationSession::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

Result<Recording> DictationSession::end_recording(CaptureControl& capture) {
  // A failed stop returns here, leaving the instant and mode in place. The mutex is taken only
  // afterwards, because capture_stopped locks it too and may run during the stop.
  auto captured = TW_TRY(capture.stop_recording());
  Recording recording{std::move(captured.samples), captured.sample_rate, std::nullopt, {}, std::nullopt};
  std::lock_guard lock(mutex_);
  recording.target = target_;
  // The target is copied but these two are taken out, so a second stop without a new start would
  // carry the same target and no instant or mode.
  recording.started_at = std::exchange(started_at_, std::nullopt);
  recording.mode = std::exchange(mode_, std::nullopt);
  return recording;
}

void DictationSession::transcribing() { announce(RecordingState::Transcribing, "transcribing", nullptr); }

void DictationSession::processing() { announce(RecordingState::Processing, "processing-started", nullptr); }

void DictationSession::pasting() {
  std::lock_guard lock(mutex_);
  set_phase(RecordingState::Pasting);
}

void DictationSession::complete(const TranscriptionResult& result) {
  announce(RecordingState::Idle, "pipeline-complete", to_json(result));
}

void DictationSession::aborted() { announce(RecordingState::Idle, "pipeline-aborted", nullptr); }

void DictationSession::fail(const std::string& text) {
  announce(RecordingState::Idle, "pipeline-error", text);
}

void DictationSession::settle() {
  std::lock_guard lock(mutex_);
  set_phase(RecordingState::Idle);
}

}  // namespace tindlewick::dictation
