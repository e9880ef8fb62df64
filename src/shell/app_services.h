#pragma once
// Every service of the running application, built over a Platform: the
// updater and its windows, the pill, telemetry, text delivery and live
// typing, the models and engines, capture, the providers, the dictation, the
// account link and the settings window's services. Members are declared in
// the order they are built (each is built from those above it) and live as
// long as the record. The main window (`shell`) is made by the program once
// the hotkeys are registered; until then the adapters that show it do
// nothing. A test builds the record over fakes (no process, no display).
//
// Threads: built and destroyed on the main thread; what each member allows
// is said in its own header.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/capture.h"
#include "claim/claim_services.h"
#include "claim/link_handler.h"
#include "cloud/cloud_services.h"
#include "cloud/rewrite_backend.h"
#include "core/clock.h"
#include "core/error.h"
#include "crash_reporter/crash_report.h"
#include "dictation/capture_control.h"
#include "dictation/dictation.h"
#include "dictation/recording_hooks.h"
#include "dictation/session.h"
#include "http/client.h"
#include "live/session.h"
#include "parakeet/models.h"
#include "parakeet/speech_engine.h"
#include "paste/text_delivery.h"
#include "pill/pill.h"
#include "providers/process_text.h"
#include "providers/provider_keys.h"
#include "runtime/timer_service.h"
#include "runtime/worker_pool.h"
#include "settings_commands/command_table.h"
#include "settings_commands/engine_controls_models.h"
#include "shell/app_events.h"
#include "shell/app_windows.h"
#include "shell/platform.h"
#include "shell/program_config.h"
#include "state/app_state.h"
#include "telemetry/step_sender.h"
#include "telemetry/steps.h"
#include "updater/update_plugin_linux.h"
#include "updater/updater.h"
#include "web_host/event_hub.h"
#include "web_host/main_loop.h"
#include "whisper/engine_cache.h"
#include "whisper/gpu_sentinel.h"
#include "whisper/model_download.h"
#include "whisper/models.h"
#include "whisper/speech_engine.h"

namespace tindlewick::shell {

// What the services are built from besides the platform: the process's
// configuration and arguments and the pieces made before them.
struct ServiceInputs {
  ProgramConfig config;
  // The process's arguments, program path first.
  std::vector<std::string> args;
  Clock& clock;
  http::Client& http;
  crash_reporter::CrashUploader& crash_uploads;
  std::shared_ptr<state::AppState> state;
  web_host::MainLoop& loop;
  web_host::EventHub& events;
  runtime::WorkerPool& pool;
  runtime::TimerService& timers;
  // Ends the process with the code (ProcessEnd::end).
  std::function<void(int)> end_process;
  unsigned long process_id = 0;
  // The backend's base address, read once at start
  // (cloud::read_backend_address): the backend client, the account link and
  // telemetry are handed it.
  std::string backend_url;
  // Where the GPU sentinel is kept and whether there is a GPU.
  std::optional<std::filesystem::path> gpu_sentinel;
  whisper::engine::GpuPresence gpu;
};

class AppServices {
 public:
  AppServices(ServiceInputs inputs, Platform& platform);
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // Shows the main window, from any thread (nothing before it exists; the
  // hotkeys' thread may call it while the main thread makes it).
  void show_main_window();

  ServiceInputs in;
  Platform& platform;
  state::AppState& state;
  std::unique_ptr<web_host::WebShell> shell;
  // The windows of `shell`, for what is made before it.
  LateWindowHost shell_windows{shell};
  LateTray tray;
  // The tray icon, made by the set-up hook.
  std::unique_ptr<tray::Tray> tray_icon;
  AppWindows windows;
  std::function<Result<void>()> save_settings;

  updater::LinuxPluginConfig plugin_config;
  updater::LinuxUpdatePlugin update_plugin;
  updater::UpdaterContext updater_app;
  ContextUpdateActions update_actions;
  updater::BackgroundChecks updater;
  std::shared_ptr<pill::Pill> pill;
  telemetry::HttpStepReporter telemetry;
  // The steps every service reports, with the state's identity at each
  // report.
  telemetry::Steps steps;

  paste::TextDelivery delivery;
  live::LiveTypingSessions live_typing;

  whisper::engine::GpuSentinel sentinel;
  std::unique_ptr<whisper::models::EngineCacheServices> engine_services;
  std::unique_ptr<parakeet::models::ParakeetServices> parakeet_services;
  whisper::models::ModelServices models;
  whisper::models::DownloadModelServices downloads;
  settings_commands::ModelsEngineControls engine_controls;
  // The speech engine of each kind, as the dictation uses them.
  whisper::WhisperSpeechEngine whisper_engine;
  parakeet::ParakeetSpeechEngine parakeet_engine;

  dictation::DictationSession session;
  dictation::RecordingHooks recording_hooks;
  audio::capture::AudioCapture capture;
  std::unique_ptr<dictation::CaptureControl> capture_control;

  providers::KeyServices keys;
  cloud::CloudServices cloud;
  cloud::CloudRewriteBackend rewrite_backend;
  providers::RewriteServices rewrite;
  providers::ProviderRewriter rewriter;

  dictation::Dictation dictation;

  claim::ClaimServices claims;
  claim::ClaimLinkHandler links;
  settings_commands::SettingsCommandServices settings_services;
};

}  // namespace tindlewick::shell
