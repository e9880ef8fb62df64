#pragma once
// An AudioCapture on fakes: a fake input backend with one 48 kHz mono F32
// default device, recording hooks that move the phase as a dictation does, a
// fake clock, and capture threads whose
// ends the test can wait for.

#include <gtest/gtest.h>

#include <memory>

#include "audio/capture.h"
#include "state/app_state.h"
#include "support/audio_service_fakes.h"
#include "support/counted_threads.h"
#include "support/fake_clock.h"
#include "support/fake_input_backend.h"
#include "support/recording_event_sink.h"

namespace tindlewick::audio::capture {

class CaptureFixture : public ::testing::Test {
 protected:
  CaptureFixture() {
    backend.set_devices({test_support::FakeDevice{"Built-in Microphone"}}, 0);
    make_capture();
  }

  void make_capture() {
    capture.reset();
    CaptureServices services{backend, events, clock, hooks};
    services.start_thread = threads.starter();
    capture = std::make_unique<AudioCapture>(state, std::move(services));
  }

  // Waits until `n` capture threads have ended in total.
  bool wait_for_threads_ended(int n) { return threads.wait_for_ended(n); }

  // Starts a recording and waits until its stream plays.
  void start_and_wait() {
    ASSERT_TRUE(capture->start_recording().has_value());
    ASSERT_TRUE(backend.wait_until_playing());
  }

  std::shared_ptr<state::AppState> state = state::AppState::create();
  test_support::FakeInputBackend backend;
  test_support::RecordingEventSink events;
  test_support::FakeClock clock;
  test_support::RecordingCaptureHooks hooks{state.get()};
  test_support::CountedThreads threads;
  std::atomic<bool>& refuse_threads = threads.refuse;

  // Declared last, so destroyed first: its destructor ends the capture
  // thread, which still uses every member above until it returns.
  std::unique_ptr<AudioCapture> capture;
};

}  // namespace tindlewick::audio::capture
