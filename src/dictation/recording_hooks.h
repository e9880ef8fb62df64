#pragma once
// What the application does around every recording the capture makes
// (audio::capture::CaptureHooks), whoever started it: no recording starts
// while a dictation runs, the dictation session moves the phase to Recording
// and back to Idle when the capture stops, the frontmost application becomes
// the dictation target (kept by the session, handed to live typing and to
// delivery),
// the tray shows the recording, the pill comes to the front, a missing
// input device is reported to telemetry ("audio_capture_failed"), and a
// failed capture ends live typing.
//
// Threads: the starting and stopping calls come from whoever starts or
// stops the capture, under its start/stop lock; the failure calls from the
// capture thread. Nothing here blocks: the live-typing stop and the engine's
// preparation run as tasks.

#include <functional>

#include "audio/capture.h"
#include "dictation/session.h"
#include "live/live_typing.h"
#include "native/focus.h"
#include "pill/pill_service.h"
#include "runtime/task_runner.h"
#include "state/app_state.h"
#include "telemetry/steps.h"
#include "tray/tray_indicator.h"

namespace tindlewick::dictation {

// References must outlive the hooks and every task they start.
struct RecordingHookServices {
  state::AppState& state;
  DictationSession& session;
  native::FrontmostAppQuery& focus;
  tray::TrayIndicator& tray;
  pill::PillService& pill;
  telemetry::Steps steps;
  live::LiveTyping& live_typing;
  runtime::TaskRunner& tasks;
  // Gets the transcription engine ready while the user speaks (its decoding
  // state, released after a while without dictations); returns at once. May
  // be empty.
  std::function<void()> prepare_transcription = {};
};

class RecordingHooks final : public audio::capture::CaptureHooks {
 public:
  explicit RecordingHooks(RecordingHookServices services) : s_(services) {}

  // Refused with Recording "Previous dictation is still being processed"
  // while a run is under way (DictationSession::admit_recording).
  Result<void> admit_recording() override;
  // Saves the target (or clears a stale one), switches the tray on, and
  // moves the phase to Recording.
  void recording_starting() override;
  // Brings the pill to the front and starts getting the engine ready.
  void recording_started() override;
  // Moves the phase back to Idle.
  void capture_stopped() override;
  // Switches the tray off; after a failed capture, also stops live typing
  // on a task, dropping its result.
  void recording_ended(audio::capture::CaptureEnd how) override;
  // The "audio_capture_failed" step: "reason=no_input_device, selected=..."
  void no_input_device(const std::string& selected) override;

 private:
  RecordingHookServices s_;
};

}  // namespace tindlewick::dictation
