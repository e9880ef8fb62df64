#pragma once
// Recording the microphone for one dictation at a time.
//
// start_recording refuses while a recording is under way or when its hooks
// refuse, empties the shared sample buffer and starts one capture thread.
// The capture thread opens the configured input device (or the default
// one), publishes the device's rate, and keeps one input stream running
// until it is told to stop. stop_recording stops the thread, waits for it
// and returns a copy of the captured mono samples at the device's own rate.
//
// Capture writes no dictation phase and knows nothing of dictations: what
// the rest of the application does around a recording (whether it may start
// now, the dictation's phase, saving the dictation target, the tray
// indicator, the pill, telemetry, ending live typing) belongs to the
// dictation area, reached through CaptureHooks.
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
// start calls `recording_starting` before it starts the capture thread, so
// the thread's `recording_ended` after a failed device always comes last.
//
// Locks: the start/stop lock is held for a whole start or stop, including
// the wait for a previous capture thread and the hooks called from them; the
// capture thread never takes it, nor the sender or handle locks, so those
// waits cannot deadlock. Fields of AppState are locked one at a time.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "audio/input_backend.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/events.h"
#include "core/thread_guard.h"
#include "state/app_state.h"

namespace tindlewick::audio::capture {

// What a stop answers when nothing is recording: Recording "Not recording".
// Callers tell it apart from a failed recording by comparing with it.
inline TindlewickError not_recording() { return TindlewickError::recording("Not recording"); }

// Starts a thread running `body`; throws std::system_error when the system
// cannot create one (as std::thread does). Replaceable so that tests can
// refuse.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// How a recording ended, as CaptureHooks::recording_ended hears it.
enum class CaptureEnd {
  // stop_recording stopped it.
  Stopped,
  // Its capture thread could not be started (start_recording failed).
  NotStarted,
  // The capture thread failed (after its `recording-error`).
  Failed,
};

// What the application does around a recording. The dictation area
// implements it; tests record the calls. Each is called once per recording
// at most, in this order: admit, starting, started (only when the capture
// thread runs), stopped, ended; `no_input_device` comes before the failed
// end it causes.
class CaptureHooks {
 public:
  virtual ~CaptureHooks() = default;
  // Whether a recording may start now; asked under the start/stop lock once
  // nothing is recording, before anything changes. An error refuses the
  // start with that error.
  virtual Result<void> admit_recording() = 0;
  // A start passed its checks; called under the start/stop lock, before the
  // sample buffer is emptied and the capture thread exists.
  virtual void recording_starting() = 0;
  // The capture thread runs; start_recording returns next.
  virtual void recording_started() = 0;
  // The capture no longer runs (stopped, failed, or its thread never
  // started); before the events that announce it and before
  // `recording_ended`. From the capture thread after a failure.
  virtual void capture_stopped() = 0;
  // The recording is over. `Failed` comes from the capture thread.
  virtual void recording_ended(CaptureEnd how) = 0;
  // The capture thread found no input device; `selected` is the configured
  // device name or "default". From the capture thread.
  virtual void no_input_device(const std::string& selected) = 0;
};

// Everything capture uses of the rest of the application. All references
// must outlive the AudioCapture.
struct CaptureServices {
  InputBackend& backend;
  EventSink& events;
  Clock& clock;
  CaptureHooks& hooks;
  ThreadStarter start_thread = [](std::function<void()> body) {
    return std::thread([body = std::move(body)] { run_guarded("capture thread", body); });
  };
};

// A stopped recording: its mono samples and the rate they were captured at.
struct CapturedAudio {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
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
  // reported later by events. Fails with Recording "Already recording", the
  // error of a hook that refuses the start, or Audio "Could not start the
  // audio capture thread: ..." (the hooks have then heard the stop).
  Result<void> start_recording();

  // Blocks until the capture thread has ended, then returns the captured
  // samples (mono, at capture_sample_rate). Fails with not_recording() when
  // nothing is recording.
  Result<std::vector<float>> stop_recording();
  // stop_recording with the rate of the samples.
  Result<CapturedAudio> stop_capture();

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
