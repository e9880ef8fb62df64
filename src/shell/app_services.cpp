/*
 * Wires the application's services together in one constructor. Members are built from those
 * before them; where one needs something made later, a lambda captures this and looks the member
 * up when it is called. The two engine kinds depend on each other in this way: the Whisper
 * services can start a Parakeet preload, and the Parakeet services can drop or preload the Whisper
 * engine. Callbacks that touch the window post their work to the main loop, since the shell is
 * made after this record.
 */
#include "shell/app_services.h"

#include <utility>

#include "packaging/packaging.h"
#include "settings/settings_store.h"
#include "state/settings_cell.h"
#include "whisper/models.h"

namespace tindlewick::shell {

// Members are initialised in the order the class declares them, whatever the order of this list,
// and destroyed in reverse, so moving a declaration can hand out an object that is not built yet.
// For example, parakeet_services reads engine_services->spawn while it is built. The parameter
// inputs is moved from first, so everything below reads in. The argument list in.args must hold at
// least the program path, because the restart arguments start at begin() + 1: {"tindlewick",
// "--x"} gives {"--x"}, and a lone path gives an empty list.
AppServices::AppServices(ServiceInputs inputs, Platform& platform_in)
    : in(std::move(inputs)),
      platform(platform_in),
      state(*in.state),
      windows(in.loop, shell),
      save_settings(
          [&state = state] { return settings::save_settings_to_disk(state::settings_cell(state)); }),
      plugin_config(updater::linux_plugin_config(in.config.version, in.config.update_feed_origin,
                                                 in.config.update_public_key, platform.install_update)),
      update_plugin(in.http, plugin_config),
      updater_app(updater::UpdaterServices{
          .state = state,
          .save_settings = save_settings,
          .events = in.events,
          .plugin = update_plugin,
          .windows = windows,
          .set_update_indicator = [this] { tray.set_update_indicator(); },
          .restart =
              [config = plugin_config,
               launch_args = std::vector<std::string>(in.args.begin() + 1, in.args.end())] {
                // Both values are the lambda's own copies, made at construction, so a restart
                // repeats the arguments of this start without reading the record.
                return updater::restart_installed_copy(config, launch_args);
              },
          .exit = [this](int code) { in.end_process(code); },
          .runner = in.pool,
          .timers = in.timers,
          .clock = in.clock,
          .http = in.http,
          .current_version = in.config.version,
          .feed_origin = in.config.update_feed_origin,
          .arch = updater::machine_arch(),
          .packaged = packaging::PACKAGED,
      }),
      update_actions(updater_app),
      updater(updater_app),
      pill(pill::Pill::create(pill::PillServices{
          .state = state,
          .events = in.events,
          .updates = update_actions,
          .tasks = in.pool,
          .timers = in.timers,
          .show_main_window = [this] { show_main_window(); },
          .hide_main_window =
              [this] {
                // The outer lambda runs on the caller's thread, the posted one on the main loop,
                // where the shell is made. Testing shell inside the posted one keeps the test and
                // the use on one thread; with no shell yet, the request is dropped.
                in.loop.post([this] {
                  if (shell) shell->hide(web_host::kMainWindow.label);
                });
              },
          .exit_process =
              [this](int code) {
                // The code is copied into the posted task, because the outer call may have
                // returned by the time it runs. Unlike the updater's exit, which calls
                // in.end_process, this one asks the shell and does nothing when there is none.
                in.loop.post([this, code] {
                  if (shell) shell->request_exit(code);
                });
              },
          .position_file = pill::position_file(),
      })),
      telemetry(in.http, in.pool, {.app_version = in.config.version, .base_url = in.backend_url}),
      steps(telemetry, in.clock, in.process_id, state),
      delivery(paste::DeliveryServices{state, in.events, in.clock, *platform.pasteboard, *platform.injector,
                                       *platform.focus, *platform.accessibility}),
      live_typing(live::LiveServices{state, in.events, *platform.injector, *platform.focus,
                                     *platform.accessibility, in.pool, in.clock}),
      sentinel(in.gpu_sentinel, in.gpu),
      engine_services(
          std::make_unique<whisper::models::EngineCacheServices>(whisper::models::engine_cache_services(
              state, in.events, in.clock, sentinel,
              [&pool = in.pool](std::function<void()> task) { pool.spawn(std::move(task)); },
              [this] {
                // The member parakeet_services is declared after engine_services and is not built
                // yet when this lambda is made, so it is looked up at the call. The lambda must
                // not run before that member is constructed.
                if (parakeet_services) parakeet::models::preload_parakeet_engine(*parakeet_services);
              },
              &in.timers))),
      parakeet_services(
          std::make_unique<parakeet::models::ParakeetServices>(parakeet::models::parakeet_services(
              state, in.events, steps, in.http,
              [this] { whisper::models::invalidate_engine_cache(*engine_services); },
              [this] { whisper::models::preload_engine(*engine_services); }, engine_services->spawn))),
      models(whisper::models::model_services(
          state, *engine_services, [this] { settings::save_after_model_change(state::settings_cell(state)); },
          [this] { return parakeet::models::is_downloaded(*parakeet_services); })),
      downloads(whisper::models::download_model_services(state, in.events, steps, in.http,
                                                         download::configured_hub())),
      engine_controls(models, *parakeet_services, in.gpu),
      whisper_engine(whisper::WhisperSpeechServices{
          .state = state,
          .clock = in.clock,
          .models = models,
          .steps = steps,
          .crash_reports = in.crash_uploads,
          .tasks = in.pool,
          .save_settings = save_settings,
          .app_version = in.config.version,
      }),
      parakeet_engine(*parakeet_services, in.clock),
      session(state, in.events),
      recording_hooks(dictation::RecordingHookServices{
          state, session, *platform.focus, tray, *pill, steps, live_typing, in.pool,
          [this] { whisper::models::prepare_decode_state(*engine_services); }}),
      capture(in.state,
              audio::capture::CaptureServices{*platform.audio, in.events, in.clock, recording_hooks}),
      capture_control(dictation::capture_control_over(capture)),
      keys{state, *platform.secrets},
      cloud{state, in.http, in.backend_url},
      rewrite_backend(cloud),
      rewrite{state, *platform.secrets, in.http, rewrite_backend, in.config.provider_origins},
      rewriter(rewrite),
      dictation(dictation::DictationServices{
          .state = state,
          .session = session,
          .events = in.events,
          .clock = in.clock,
          .steps = steps,
          .pill = *pill,
          .capture = *capture_control,
          .live_typing = live_typing,
          .whisper_engine = whisper_engine,
          .parakeet_engine = parakeet_engine,
          .rewriter = rewriter,
          .delivery = delivery,
          .tasks = in.pool,
          .timers = in.timers,
          .shortcuts = *platform.shortcuts,
          .save_settings = save_settings,
      }),
      claims{state, in.http, *platform.secrets, *platform.urls, *platform.dialogs, in.clock, in.backend_url},
      links(claims, in.events, [this] { show_main_window(); }),
      settings_services{
          .state = state,
          .save_settings = save_settings,
          .events = in.events,
          .engines = engine_controls,
          .updater = updater,
          .shortcuts = *platform.shortcuts,
          .steps = steps,
          .hotkey_changed = [this] { tray.refresh_look(); },
      } {}

// Passes shell_windows and not *shell, which would dereference a null pointer until the shell is
// made.
void AppServices::show_main_window() {
  // The shell is looked at on the main loop, where it is made.
  show_main_window_from_any_thread(in.loop, shell_windows);
}

}  // namespace tindlewick::shell
