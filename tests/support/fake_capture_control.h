#pragma once
// A dictation::CaptureControl that behaves like audio capture with the
// application's recording hooks ("Already recording", "Not recording", and
// through the dictation session the refusal while a run is in flight, the
// phase Recording on start and Idle on stop) and returns the samples the
// test gave it. A start can be held at a gate to make it slow.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "dictation/capture_control.h"
#include "dictation/session.h"
#include "state/app_state.h"

namespace tindlewick::test_support {

class FakeCaptureControl final : public dictation::CaptureControl {
 public:
  FakeCaptureControl(state::AppState& state, dictation::DictationSession& session)
      : state_(state), session_(session) {}

  Result<void> start_recording() override {
    {
      std::unique_lock lock(mutex_);
      ++start_calls_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return gate_open_; });
      if (start_error_) return std::unexpected(*start_error_);
    }
    if (state_.capturing.load()) return std::unexpected(TindlewickError::recording("Already recording"));
    TW_TRY(session_.admit_recording());
    {
      std::lock_guard lock(mutex_);
      session_.recording_starting(target_);
    }
    state_.capturing.store(true);
    starts_.fetch_add(1);
    return {};
  }

  Result<audio::capture::CapturedAudio> stop_recording() override {
    stop_calls_.fetch_add(1);
    if (!state_.capturing.load()) return std::unexpected(audio::capture::not_recording());
    state_.capturing.store(false);
    session_.capture_stopped();
    std::lock_guard lock(mutex_);
    state_.capture_sample_rate.set(rate_);
    return audio::capture::CapturedAudio{samples_, rate_};
  }

  // The target the next starts save, as the recording hooks save the
  // frontmost application.
  void save_target(paste::DeliveryTarget target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
  }
  // What the next stops return, at this capture rate.
  void record(std::vector<float> samples, std::uint32_t rate) {
    std::lock_guard lock(mutex_);
    samples_ = std::move(samples);
    rate_ = rate;
  }
  void fail_start(std::optional<TindlewickError> error) {
    std::lock_guard lock(mutex_);
    start_error_ = std::move(error);
  }
  void close_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = false;
  }
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      gate_open_ = true;
    }
    changed_.notify_all();
  }
  // Blocks until `n` starts have been asked for.
  void wait_for_start_calls(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return start_calls_ >= n; });
  }

  int starts() const { return starts_.load(); }
  int stop_calls() const { return stop_calls_.load(); }

 private:
  state::AppState& state_;
  dictation::DictationSession& session_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool gate_open_ = true;
  int start_calls_ = 0;
  std::optional<TindlewickError> start_error_;
  std::vector<float> samples_;
  std::uint32_t rate_ = 16'000;
  paste::DeliveryTarget target_;
  std::atomic<int> starts_{0};
  std::atomic<int> stop_calls_{0};
};

}  // namespace tindlewick::test_support
