#pragma once
// An AudioCapture on fakes: a fake input backend with one 48 kHz mono F32
// default device, a fake frontmost application, recording tray, pill,
// telemetry and live-typing stop, a fake clock, and capture threads whose
// ends the test can wait for.

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/capture.h"
#include "state/app_state.h"
#include "support/audio_service_fakes.h"
#include "support/fake_clock.h"
#include "support/fake_frontmost_app.h"
#include "support/fake_input_backend.h"
#include "support/recording_event_sink.h"

namespace tindlewick::audio::capture {

class CaptureFixture : public ::testing::Test {
 protected:
  CaptureFixture() {
    focus.set_answer(native::FrontmostApp{4242, "org.example.Editor", 0x3a00007});
    backend.set_devices({test_support::FakeDevice{"Built-in Microphone"}}, 0);
    make_capture();
  }

  void make_capture() {
    capture.reset();
    CaptureServices services{backend, events, clock, tray, pill, telemetry, focus, live_typing};
    services.start_thread = [this](std::function<void()> body) -> std::thread {
      if (refuse_threads)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread([this, body = std::move(body)] {
        body();
        {
          std::lock_guard lock(threads_mutex_);
          ++threads_ended_;
        }
        threads_changed_.notify_all();
      });
    };
    capture = std::make_unique<AudioCapture>(state, std::move(services));
  }

  // Waits until `n` capture threads have ended in total.
  bool wait_for_threads_ended(int n) {
    std::unique_lock lock(threads_mutex_);
    return threads_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return threads_ended_ >= n; });
  }

  // Starts a recording and waits until its stream plays.
  void start_and_wait() {
    ASSERT_TRUE(capture->start_recording().has_value());
    ASSERT_TRUE(backend.wait_until_playing());
  }

  std::shared_ptr<state::AppState> state = state::AppState::create();
  test_support::FakeInputBackend backend;
  test_support::RecordingEventSink events;
  test_support::FakeClock clock;
  test_support::RecordingTray tray;
  test_support::CountingPill pill;
  test_support::RecordingStepReporter telemetry;
  test_support::FakeFrontmostApp focus;
  test_support::CountingLiveTypingStopper live_typing;
  std::atomic<bool> refuse_threads{false};

 private:
  std::mutex threads_mutex_;
  std::condition_variable threads_changed_;
  int threads_ended_ = 0;

 protected:
  // Declared last, so destroyed first: its destructor ends the capture
  // thread, which still uses every member above until it returns.
  std::unique_ptr<AudioCapture> capture;
};

}  // namespace tindlewick::audio::capture
