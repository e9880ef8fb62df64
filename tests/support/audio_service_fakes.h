#pragma once
// Recording stand-ins for what capture and dictation call in other areas:
// the capture's hooks, the tray indicator and the pill.

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture.h"
#include "pill/pill_service.h"
#include "state/app_state.h"
#include "tray/tray_indicator.h"

namespace tindlewick::test_support {

// Keeps every hook call of a capture, in order: "starting", "started",
// "ended:stopped", "ended:not_started", "ended:failed" and
// "no_input_device:<selected>". Given a state, it moves that state's phase
// as the dictation does (Recording at the start, Idle when the capture
// stops), so tests see where a capture leaves the phase. Refuses starts
// with the error a test sets.
class RecordingCaptureHooks final : public audio::capture::CaptureHooks {
 public:
  explicit RecordingCaptureHooks(state::AppState* phase_of = nullptr) : phase_of_(phase_of) {}

  Result<void> admit_recording() override {
    std::lock_guard lock(mutex_);
    if (refusal_) return std::unexpected(*refusal_);
    return {};
  }
  void recording_starting() override {
    if (phase_of_) phase_of_->set_recording_state(state::RecordingState::Recording);
    add("starting");
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = on_starting_;
    }
    if (hook) hook();
  }
  void recording_started() override { add("started"); }
  void capture_stopped() override {
    if (phase_of_) phase_of_->set_recording_state(state::RecordingState::Idle);
  }
  void recording_ended(audio::capture::CaptureEnd how) override {
    using audio::capture::CaptureEnd;
    add(how == CaptureEnd::Stopped      ? "ended:stopped"
        : how == CaptureEnd::NotStarted ? "ended:not_started"
                                        : "ended:failed");
  }
  void no_input_device(const std::string& selected) override { add("no_input_device:" + selected); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // How many times `call` was made.
  int count(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
  }
  // The error every later start is refused with (none: admitted).
  void refuse_starts(std::optional<TindlewickError> error) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(error);
  }
  // Runs `hook` inside every `recording_starting`, after recording it.
  void on_starting(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_starting_ = std::move(hook);
  }

 private:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  state::AppState* const phase_of_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::function<void()> on_starting_;
  std::optional<TindlewickError> refusal_;
};

class RecordingTray final : public tray::TrayIndicator {
 public:
  void apply_indicator(bool recording) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(recording);
  }
  std::vector<bool> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<bool> calls_;
};

class CountingPill final : public pill::PillService {
 public:
  void ensure_pill_on_top() override { calls_.fetch_add(1); }
  int calls() const { return calls_.load(); }

 private:
  std::atomic<int> calls_{0};
};

}  // namespace tindlewick::test_support
