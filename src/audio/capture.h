#pragma once
// Recording the microphone for one dictation at a time.
//
// start_recording refuses while a recording or a pipeline run is under way,
// saves the frontmost application as the dictation target, empties the shared
// sample buffer, marks the state as recording and starts one capture thread.
// The capture thread opens the configured input device (or the default one),
// publishes the device's rate, and keeps one input stream running until it is
// told to stop. stop_recording stops the thread, waits for it and returns a
// copy of the captured mono samples at the device's own rate.
//
// Events (every emission failure is ignored): `recording-started` (null),
// `recording-stopped` (sample count), `audio-level` (0..1, at most every
// 50 ms), `recording-error` (text), `audio-device-fallback` (configured
// name), `audio-capture-failed` ({reason, selected}).
//
// Threads: start and stop may be called from any thread; they are serialised,
// so overlapping starts open one stream and a stop waits for a start under
// way. The capture thread is the only one that opens or drops the stream;
// the audio thread runs only the data path (audio/capture_processor.h).
// start switches the tray indicator on before it starts the capture thread,
// so the thread's "off" after a failed device always comes last.
//
// Locks: the start/stop lock is held for a whole start or stop, including
// the wait for a previous capture thread; the capture thread never takes it,
// nor the sender or handle locks, so those waits cannot deadlock. Fields of
// AppState are locked one at a time.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/input_backend.h"
#include "audio/live_typing_stop.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/events.h"
#include "core/thread_guard.h"
#include "native/focus.h"
#include "pill/pill_service.h"
#include "state/app_state.h"
#include "telemetry/telemetry.h"
#include "tray/tray_indicator.h"

namespace tindlewick::audio::capture {

// What a stop answers when nothing is recording: Recording "Not recording".
// Callers tell it apart from a failed recording by comparing with it.
inline TindlewickError not_recording() { return TindlewickError::recording("Not recording"); }

// Starts a thread running `body`; throws std::system_error when the system
// cannot create one (as std::thread does). Replaceable so that tests can
// refuse.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// Everything capture uses of the rest of the application. All references
// must outlive the AudioCapture.
struct CaptureServices {
  InputBackend& backend;
  EventSink& events;
  Clock& clock;
  tray::TrayIndicator& tray;
  pill::PillService& pill;
  telemetry::StepReporter& telemetry;
  native::FrontmostAppQuery& focus;
  LiveTypingStopper& live_typing;
  ThreadStarter start_thread = [](std::function<void()> body) {
    return std::thread([body = std::move(body)] { run_guarded("capture thread", body); });
  };
};

// Reservation the sample buffer keeps between recordings: one minute at
// 48 kHz. A start cuts a larger one to exactly this; a smaller one is reused.
inline constexpr std::size_t kRetainedCapacity = 2'880'000;

class StopChannel;
struct CaptureThread;

class AudioCapture {
 public:
  AudioCapture(std::shared_ptr<state::AppState> state, CaptureServices services);
  // Ends a capture thread that is still running (as a stop would, without
  // the events) and waits for it.
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // Returns once the capture thread is started; whether the device opens is
  // reported later by events. Fails with Recording "Already recording",
  // Recording "Previous dictation is still being processed", or Audio
  // "Could not start the audio capture thread: ..." (the state is then back
  // at idle).
  Result<void> start_recording();

  // Blocks until the capture thread has ended, then returns the captured
  // samples (mono, at capture_sample_rate). Fails with not_recording() when
  // nothing is recording.
  Result<std::vector<float>> stop_recording();

 private:
  void capture_thread(StopChannel& channel);
  Result<void> run_audio_capture(StopChannel& channel);
  std::optional<InputDevice> find_device(const std::optional<std::string>& name);
  void report_no_input_device(const std::optional<std::string>& selected);
  // Takes the stored capture thread out and waits for it to end; returns
  // the description of a failure that escaped it, if one did.
  std::optional<std::string> join_capture_thread();

  const std::shared_ptr<state::AppState> state_;
  CaptureServices services_;

  std::mutex lifecycle_mutex_;  // one start or stop at a time
  std::mutex sender_mutex_;     // guards channel_: the stop channel's sending side
  std::shared_ptr<StopChannel> channel_;
  std::mutex handle_mutex_;  // guards thread_
  std::unique_ptr<CaptureThread> thread_;
};

}  // namespace tindlewick::audio::capture
