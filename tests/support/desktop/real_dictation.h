#pragma once
// The application's dictation chain on the real desktop layer, built as the
// application builds it: PortAudio capture, the X11 clipboard, keystrokes,
// focus and global shortcuts, text delivery, live typing and the pipeline
// with the Whisper engine cache. Only the services a dictation merely
// reports to are recording fakes (telemetry, tray, pill, crash uploads, the
// rewrite). Header-only: a suite using it links tw_dictation, tw_live,
// tw_paste, tw_native, tw_audio and tw_runtime.
//
// The model is the generated scripted one (TW_TEST_DATA/tiny-script-en.bin),
// which transcribes anything as " Hello world, this is a test."

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "audio/capture.h"
#include "audio/input_backend_portaudio.h"
#include "dictation/capture_control.h"
#include "dictation/dictation.h"
#include "dictation/recording_hooks.h"
#include "hotkeys/global_shortcut_x11.h"
#include "live/session.h"
#include "native/accessibility.h"
#include "native/focus.h"
#include "native/inject.h"
#include "native/pasteboard.h"
#include "paste/text_delivery.h"
#include "runtime/timer_service.h"
#include "runtime/worker_pool.h"
#include "support/audio_service_fakes.h"
#include "support/desktop/scripted_model.h"
#include "support/fake_speech_engine.h"
#include "support/recording_crash_uploader.h"
#include "support/recording_event_sink.h"
#include "support/recording_rewriter.h"
#include "support/recording_step_reporter.h"
#include "support/temp_dir.h"
#include "whisper/engine_cache.h"
#include "whisper/gpu_sentinel.h"
#include "whisper/models.h"
#include "whisper/speech_engine.h"

namespace tindlewick::test_support::desktop {

// The chain around `state`, which must outlive it. Throws when a part of
// the desktop layer cannot start (no display, no XTEST, no PortAudio).
struct RealDictation {
  explicit RealDictation(const std::shared_ptr<state::AppState>& state) : state_(state) {
    auto backend = audio::make_portaudio_backend();
    if (!backend) throw std::runtime_error(backend.error().to_string());
    input = std::move(*backend);
    auto board = native::make_x11_pasteboard();
    if (!board) throw std::runtime_error(board.error().message());
    pasteboard = std::move(*board);
    auto keys = native::make_x11_key_injector(*trust);
    if (!keys) throw std::runtime_error(keys.error().message());
    injector = std::move(*keys);
    auto desk = native::make_x11_focus(system_clock());
    if (!desk) throw std::runtime_error(desk.error().message());
    focus = std::move(*desk);
    delivery = std::make_unique<paste::TextDelivery>(
        paste::DeliveryServices{*state, events, system_clock(), *pasteboard, *injector, *focus, *trust});
    live = std::make_unique<live::LiveTypingSessions>(
        live::LiveServices{*state, events, *injector, *focus, *trust, pool, system_clock()});
    hooks = std::make_unique<dictation::RecordingHooks>(dictation::RecordingHookServices{
        *state, session, *focus, tray, pill, {telemetry, system_clock(), 1, *state}, *live, pool});
    capture = std::make_unique<audio::capture::AudioCapture>(
        state, audio::capture::CaptureServices{*input, events, system_clock(), *hooks});
    control = dictation::capture_control_over(*capture);
    models.folders =
        whisper::models::ModelFolders{[this]() -> Result<std::filesystem::path> { return dir.path(); },
                                      []() -> std::optional<std::filesystem::path> { return {}; }};
    dictation = std::make_unique<dictation::Dictation>(dictation::DictationServices{
        .state = *state,
        .session = session,
        .events = events,
        .clock = system_clock(),
        .steps = {telemetry, system_clock(), 1, *state},
        .pill = pill,
        .capture = *control,
        .live_typing = *live,
        .whisper_engine = whisper_engine,
        .parakeet_engine = parakeet_engine,
        .rewriter = rewriter,
        .delivery = *delivery,
        .tasks = pool,
        .timers = timers,
        .shortcuts = *shortcuts,
        .save_settings = []() -> Result<void> { return {}; },
    });
  }
  ~RealDictation() {
    (void)hotkeys::unregister_hotkeys(dictation->registration);
    (void)live->stop();
    pool.wait_idle();
  }

  // Loads the model into the engine cache, as the start-up preload does.
  void preload() {
    auto engine = whisper::engine::WhisperEngine::load(script_model(), false);
    if (!engine) throw std::runtime_error(engine.error().to_string());
    const auto slot = whisper::models::whisper_engine_slot(*state_);
    slot.store_if_current(std::move(*engine), slot.generation());
  }

  std::shared_ptr<state::AppState> state_;
  TempDir dir;
  RecordingEventSink events;
  RecordingStepReporter telemetry;
  RecordingTray tray;
  CountingPill pill;
  RecordingRewriter rewriter;
  RecordingCrashUploader crashes;
  dictation::DictationSession session{*state_, events};
  std::unique_ptr<native::Accessibility> trust = native::make_x11_accessibility();
  std::unique_ptr<audio::InputBackend> input;
  std::unique_ptr<native::Pasteboard> pasteboard;
  std::unique_ptr<native::KeyInjector> injector;
  std::unique_ptr<native::DesktopFocus> focus;
  std::unique_ptr<hotkeys::GlobalShortcuts> shortcuts = hotkeys::make_x11_global_shortcuts();
  runtime::WorkerPool pool;
  runtime::TimerService timers{system_clock(), pool};
  std::unique_ptr<paste::TextDelivery> delivery;
  std::unique_ptr<live::LiveTypingSessions> live;
  std::unique_ptr<dictation::RecordingHooks> hooks;
  std::unique_ptr<audio::capture::AudioCapture> capture;
  std::unique_ptr<dictation::CaptureControl> control;
  whisper::engine::GpuSentinel sentinel{dir / "gpu_inference_active", whisper::engine::gpu_presence()};
  whisper::models::EngineCacheServices engines = whisper::models::engine_cache_services(
      *state_, events, system_clock(), sentinel,
      [this](std::function<void()> task) { pool.spawn(std::move(task)); }, {});
  whisper::models::ModelServices models = whisper::models::model_services(
      *state_, engines, [] {}, [] { return false; });
  whisper::WhisperSpeechEngine whisper_engine{whisper::WhisperSpeechServices{
      .state = *state_,
      .clock = system_clock(),
      .models = models,
      .steps = {telemetry, system_clock(), 1, *state_},
      .crash_reports = crashes,
      .tasks = pool,
      .save_settings = []() -> Result<void> { return {}; },
      .app_version = "0.1.0",
  }};
  // The second engine kind is never chosen here.
  FakeSpeechEngine parakeet_engine;
  std::unique_ptr<dictation::Dictation> dictation;
};

}  // namespace tindlewick::test_support::desktop
