#pragma once
// The dictation under way, from the start of its recording to its last
// event, and the one writer of its phase (AppState `recording_state`). The
// tray, the pill and the commands read the phase from the shared state; only
// this class changes it, and each change emits the events that announce it:
//
//   change                    phase afterwards   events
//   recording_starting        Recording          -
//   capture_stopped           Idle               -
//   transcribing              Transcribing       `transcribing` (null)
//   processing                Processing         `processing-started` (null)
//   pasting                   Pasting            -
//   complete                  Idle               `pipeline-complete` (the result)
//   aborted                   Idle               `pipeline-aborted` (null)
//   fail                      Idle               `pipeline-error` (the text)
//   settle                    Idle               -
//
// `recording-started` and `recording-stopped` belong to the capture, which
// emits them itself. `pipeline-error` is emitted nowhere else.
//
// Between the capture's stop and `transcribing` the phase reads Idle, as it
// always has, while a run is still under way: "a dictation is running" is
// the run claim (claim_run), not the phase. A capture start is refused for
// as long as a run holds the claim (admit_recording), so no recording begins
// in that gap.
//
// A recording's target (the application that had focus when it started),
// its start instant and the one-shot processing mode a mode hotkey chose are
// kept here from the start until the run's stop hands them over
// (end_recording); live typing gets the target when it starts.
//
// Threads. Any thread may call anything. The capture's hooks call
// admit_recording, recording_starting and capture_stopped under the
// capture's start/stop lock (capture_stopped also from the capture thread
// after a failed capture); the triggers call the mode, instant and claim
// calls from workers; the pipeline's worker calls the rest for its run.
//
// Locks. One mutex guards the claim, the target, the instant, the mode and
// every phase change, so that "idle without a run" is one answer and a start
// checked against the claim cannot cross a change of it. AppState's
// `recording_state` lock nests inside it; nothing else is locked under it,
// and no event is emitted and no call leaves this class while it is held.
// end_recording stops the capture without holding it.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/events.h"
#include "dictation/capture_control.h"
#include "dictation/pipeline_records.h"
#include "dictation/recording.h"
#include "paste/delivery.h"
#include "state/app_state.h"

namespace tindlewick::dictation {

class DictationSession {
 public:
  // Both must outlive the session.
  DictationSession(state::AppState& state, EventSink& events) : state_(state), events_(events) {}
  DictationSession(const DictationSession&) = delete;
  DictationSession& operator=(const DictationSession&) = delete;

  // ---- The recording (the capture's hooks) ----

  // Fails with Recording "Previous dictation is still being processed"
  // while a run holds the claim; changes nothing.
  Result<void> admit_recording() const;
  // A capture is starting for `target` (the frontmost application, or
  // nothing known): keeps it, replacing the last recording's, and moves the
  // phase to Recording.
  void recording_starting(paste::DeliveryTarget target);
  // The capture no longer runs (stopped, failed, or its thread never
  // started): phase Idle.
  void capture_stopped();

  // ---- The triggers ----

  // Phase Idle and no run claimed.
  bool idle_without_run() const;
  // The processing mode of the next run (none: the active mode), kept only
  // when idle without a run, so a press during a dictation leaves that
  // dictation's mode alone.
  void choose_mode(std::optional<std::string> mode);
  // The instant the recording a trigger started began, kept once its
  // capture runs. Replaces an earlier one.
  void recording_began(std::chrono::steady_clock::time_point started);
  // What is kept for the next stop. The target stays after it.
  paste::DeliveryTarget target() const;
  std::optional<std::chrono::steady_clock::time_point> started_at() const;
  std::optional<std::string> mode() const;

  // ---- The run ----

  // Claims the one run there may be; false when another holds it.
  bool claim_run();
  // Gives the claim back (the run is over, however it ended).
  void release_run();
  bool running() const;

  // Stops the capture and hands over the recording: its samples, the start
  // instant and the mode (both left empty here, so a length cap armed for
  // that instant no longer fires) and the target. Fails as the
  // capture's stop does; nothing is taken then. Blocks until the capture
  // thread has ended; call on a worker.
  Result<Recording> end_recording(CaptureControl& capture);

  // The phase changes of a run, with their events (table above).
  void transcribing();
  void processing();
  void pasting();
  void complete(const TranscriptionResult& result);
  void aborted();
  void fail(const std::string& text);
  void settle();

 private:
  // Under mutex_.
  void set_phase(state::RecordingState next);
  bool idle_without_run_locked() const;
  // Moves the phase under mutex_, then emits `event` with `payload` after
  // releasing it.
  void announce(state::RecordingState next, std::string_view event, const nlohmann::ordered_json& payload);

  state::AppState& state_;
  EventSink& events_;
  mutable std::mutex mutex_;
  bool running_ = false;
  paste::DeliveryTarget target_;
  std::optional<std::chrono::steady_clock::time_point> started_at_;
  std::optional<std::string> mode_;
};

}  // namespace tindlewick::dictation
