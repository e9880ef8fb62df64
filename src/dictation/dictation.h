#pragma once
// Dictation control: the recording triggers (hotkeys, tray, main window, the
// length cap), the dictation pipeline from a stopped recording to delivered
// text, and the microphone test. Everything reaches the rest of the
// application through DictationServices, so a test can run whole dictations
// on fakes. The hotkeys themselves are registered by hotkeys/registration.h
// with this control's handler.
//
// Threads. Nothing here runs on the GTK main loop or on the global-shortcut
// thread: the shortcut handler only sets the press flag and hands a task to
// the TaskRunner; the IPC router runs `run_pipeline`, `start_dictation` and
// `run_test_transcription` on the worker pool. A dictation run executes on
// the worker of the task that started it (a press, a release, the tray, the
// length-cap timer, the IPC call) and blocks it through transcription and
// delivery; other presses run on other workers meanwhile, and one run at a
// time is enforced by the session's run claim (dictation/session.h), which
// also alone moves the dictation's phase. The length cap of every recording
// is one entry in the shared TimerService.
//
// Locks. AppState fields are each locked alone, for a copy or a store, never
// across a call into another service (`mode_shortcuts` is held longer only by
// the registration, hotkeys/registration.h).

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/events.h"
#include "core/speech_engine.h"
#include "dictation/capture_control.h"
#include "dictation/pipeline_records.h"
#include "dictation/session.h"
#include "hotkeys/global_shortcut.h"
#include "hotkeys/registration.h"
#include "live/live_typing.h"
#include "paste/delivery.h"
#include "pill/pill_service.h"
#include "providers/rewriter.h"
#include "runtime/task_runner.h"
#include "runtime/timer_service.h"
#include "state/app_state.h"
#include "telemetry/steps.h"

namespace tindlewick::dictation {

// The limits of a run; the defaults are the product's, tests may use small
// values.
struct RunLimits {
  // The length cap of a recording: its timer stops the recording, and the
  // pipeline transcribes no more than this of it.
  std::chrono::seconds recording_cap{1800};
  // How long a push-to-talk release waits for its press to be handled:
  // `release_polls` polls of `release_poll_interval`.
  int release_polls = 50;
  std::chrono::milliseconds release_poll_interval{10};
  // The pause between a delivery and the Return of the send command.
  std::chrono::milliseconds send_command_delay{250};
};
// The model label of the second engine kind.
inline constexpr const char* kParakeetModelLabel = "Parakeet TDT 0.6B v3";

// Everything dictation uses of the application. References must outlive the
// Dictation.
struct DictationServices {
  state::AppState& state;
  // The dictation under way: its phase, run claim, start instant and mode.
  // The recording hooks of the capture share it.
  DictationSession& session;
  EventSink& events;
  Clock& clock;
  // The run's steps, under session ids with this process's id.
  telemetry::Steps steps;
  pill::PillService& pill;
  CaptureControl& capture;
  live::LiveTyping& live_typing;
  // The speech engine of each kind; chosen_engine picks the one to use.
  SpeechEngine& whisper_engine;
  SpeechEngine& parakeet_engine;
  // The language-model rewrite (its output is cleaned with
  // providers::sanitize_llm_output).
  providers::Rewriter& rewriter;
  paste::Delivery& delivery;
  runtime::TaskRunner& tasks;
  runtime::TimerService& timers;
  hotkeys::GlobalShortcuts& shortcuts;
  // Saves the whole settings record (called without the settings lock).
  std::function<Result<void>()> save_settings;
  RunLimits limits{};
};

// The engine of the kind the settings choose (`asr_engine`, read under the
// settings lock): the one place a dictation and the microphone test pick it.
// Any thread.
SpeechEngine& chosen_engine(const DictationServices& services);

// The dictation control of the process: its services and the few values it
// keeps between tasks. Tasks and timers it hands out refer to it: stop the
// timer service and let the worker pool finish before it goes.
struct Dictation {
  explicit Dictation(DictationServices s)
      : services(std::move(s)),
        registration{services.state, services.events, services.shortcuts, services.save_settings} {}
  Dictation(const Dictation&) = delete;
  Dictation& operator=(const Dictation&) = delete;

  DictationServices services;
  // The hotkeys of the settings, registered with this control's handler.
  hotkeys::HotkeyServices registration;
  // True from the moment the shortcut handler sees a press until the press
  // task it started has finished; one flag for all hotkeys. Sequentially
  // consistent, like `release_deferred`, whose hand-over relies on it.
  std::atomic<bool> press_in_flight{false};
  // A push-to-talk release that gave up waiting for its press: the press
  // task acts on it when it finishes (claimed by exchange, so exactly one of
  // the two acts).
  std::atomic<bool> release_deferred{false};
  // The cap timer of the latest recording.
  state::Guarded<std::optional<runtime::TimerService::TimerId>> cap_timer;
};

// ---- Pipeline entry (single flight) ----

// Runs one dictation pipeline unless one is in flight (then it logs and
// succeeds at once). A failed run is sent to telemetry and, unless the run
// told the user itself, reported with `pipeline-error` "Dictation failed: {}"
// (the phase back at Idle). Blocks for the whole run; call on a worker.
Result<void> full_pipeline_with_telemetry(Dictation& dictation);

// ---- Recording triggers ----

// A press of a registered combination: the shortcut handler's task.
void press_task(Dictation& dictation, hotkeys::ShortcutId id);
// A release of any registered combination.
void release_task(Dictation& dictation);
// Toggle mode: start when idle, stop (run the pipeline) when recording,
// `hotkey-busy` while a run is under way. Success when voice is disabled.
Result<void> toggle_recording(Dictation& dictation);
// The tray's record item: toggle_recording without a leftover mode override.
Result<void> toggle_from_ui(Dictation& dictation);
// Push-to-talk start: starts only when idle and no run is in flight.
Result<void> start_recording_if_idle(Dictation& dictation);
// Arms the length cap of the recording that started at `started`.
void arm_recording_cap(Dictation& dictation, std::chrono::steady_clock::time_point started);

// ---- Hotkeys ----

// The shortcut service's handler: sets the press flag and spawns the press
// or release task. Never blocks.
void on_shortcut(Dictation& dictation, hotkeys::ShortcutId id, hotkeys::ShortcutState state);
// Start-up: hotkeys::setup_hotkeys with on_shortcut as the handler; a main
// hotkey held elsewhere is also reported to telemetry
// ("hotkey_registration_failed"). Fails only when the service cannot be
// installed.
Result<void> setup_hotkeys(Dictation& dictation);

// ---- Main window ----

// The IPC command `start_dictation`.
Result<void> start_dictation(Dictation& dictation);
// The IPC command `run_test_transcription`: stops the recording started by
// `start_recording` and transcribes it without replacements, rewrite or
// delivery.
Result<MicTestResult> run_test_transcription(Dictation& dictation);

}  // namespace tindlewick::dictation
