#include "shell/app.h"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <type_traits>

#include "audio/capture.h"
#include "audio/commands.h"
#include "audio/input_backend_portaudio.h"
#include "claim/commands.h"
#include "claim/link_handler.h"
#include "claim/machine_id.h"
#include "cloud/backend_url.h"
#include "cloud/commands.h"
#include "cloud/rewrite_backend.h"
#include "core/app_paths.h"
#include "core/app_version.h"
#include "core/clock.h"
#include "core/logging.h"
#include "crash_reporter/crash_hooks.h"
#include "crash_reporter/crash_sender.h"
#include "crash_reporter/panic_hook.h"
#include "dialogs/message_dialog.h"
#include "dictation/capture_control.h"
#include "dictation/dictation.h"
#include "dictation/dictation_commands.h"
#include "dictation/recording_hooks.h"
#include "hotkeys/global_shortcut_x11.h"
#include "http/client_curl.h"
#include "install_id/install_id.h"
#include "live/session.h"
#include "native/accessibility.h"
#include "native/focus.h"
#include "native/inject.h"
#include "native/pasteboard.h"
#include "native/window_chrome.h"
#include "native/x11_connection.h"
#include "opener/url_opener.h"
#include "packaging/packaging.h"
#include "packaging/program_launcher.h"
#include "parakeet/commands.h"
#include "parakeet/models.h"
#include "paste/text_delivery.h"
#include "pill/commands.h"
#include "pill/pill.h"
#include "pill/pill_window_gtk.h"
#include "pill/position.h"
#include "providers/key_commands.h"
#include "providers/process_text.h"
#include "runtime/timer_service.h"
#include "runtime/worker_pool.h"
#include "secret_store/backend_libsecret.h"
#include "settings/settings_store.h"
#include "settings_commands/command_table.h"
#include "settings_commands/engine_controls_models.h"
#include "shell/app_config.h"
#include "shell/app_events.h"
#include "shell/command_table.h"
#include "shell/desktop_entry.h"
#include "shell/event_hub.h"
#include "shell/invoke_router.h"
#include "shell/main_loop.h"
#include "shell/plugin_commands.h"
#include "shell/process_end.h"
#include "shell/setup.h"
#include "shell/shell_commands.h"
#include "shell/single_instance.h"
#include "shell/site_origin.h"
#include "shell/stop_signals.h"
#include "shell/system_caps.h"
#include "shell/web_shell.h"
#include "state/settings_cell.h"
#include "telemetry/identity.h"
#include "telemetry/onboarding_step.h"
#include "telemetry/step_sender.h"
#include "tray/tray.h"
#include "tray/tray_host_appindicator.h"
#include "updater/commands.h"
#include "updater/update_actions.h"
#include "updater/update_plugin_linux.h"
#include "updater/updater.h"
#include "updater/updater_windows.h"
#include "whisper/engine_cache.h"
#include "whisper/gpu_sentinel.h"
#include "whisper/model_commands.h"
#include "whisper/model_download.h"
#include "whisper/models.h"

namespace tindlewick::shell {
namespace {

spdlog::logger& log() {
  static auto& l = logging::logger("tindlewick_lib");
  return l;
}

// The tray icon is made by the set-up hook, after the capture that reports
// to it; until then there is nothing to show the recording on.
class LateTray final : public tray::TrayIndicator {
 public:
  void set(tray::Tray* tray) { tray_.store(tray); }
  void apply_indicator(bool recording) override {
    if (auto* tray = tray_.load()) tray->apply_indicator(recording);
  }
  void set_update_indicator() {
    if (auto* tray = tray_.load()) tray->set_update_indicator();
  }
  void refresh_look() {
    if (auto* tray = tray_.load()) tray->refresh_look();
  }

 private:
  std::atomic<tray::Tray*> tray_{nullptr};
};

// The main window and the pill as an update install sees them. The window
// work runs on the main loop; callers on other threads wait for it.
class AppWindows final : public updater::UpdaterWindows {
 public:
  AppWindows(MainLoop& loop, const std::unique_ptr<WebShell>& shell) : loop_(loop), shell_(shell) {}
  // The pill window, once made (it lives as long as the process).
  void set_pill(pill::PillWindow* pill) { pill_.store(pill); }

  std::vector<std::string> visible() override {
    return on_main([this] {
      std::vector<std::string> labels;
      if (shell_ && shell_->is_visible(kMainWindow.label)) labels.emplace_back(kMainWindow.label);
      if (auto* pill = pill_.load(); pill && pill->visible()) labels.emplace_back(kPillLabel);
      return labels;
    });
  }
  void hide_all() override {
    on_main([this] {
      if (shell_) shell_->hide(kMainWindow.label);
      if (auto* pill = pill_.load()) pill->hide();
      return 0;
    });
  }
  void show(const std::string& label) override {
    on_main([this, &label] {
      if (label == kMainWindow.label && shell_) shell_->show(label);
      if (auto* pill = pill_.load(); pill && label == kPillLabel) pill->show();
      return 0;
    });
  }

 private:
  static constexpr const char* kPillLabel = "pill";
  template <typename Work>
  std::invoke_result_t<Work> on_main(Work work) {
    if (loop_.on_main_thread()) return work();
    auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Work>()>>(std::move(work));
    auto done = task->get_future();
    loop_.post([task] { (*task)(); });
    return done.get();
  }

  MainLoop& loop_;
  const std::unique_ptr<WebShell>& shell_;
  std::atomic<pill::PillWindow*> pill_{nullptr};
};

// The tray's and the pill's update items over the running updater.
class ContextUpdateActions final : public updater::UpdateActions {
 public:
  explicit ContextUpdateActions(updater::UpdaterContext& app) : app_(app) {}
  std::optional<std::string> ready_version() override { return updater::status(app_).ready_version(); }
  std::optional<std::string> install_and_restart() override {
    auto installed = updater::install_and_restart(app_);
    if (installed) return std::nullopt;
    return installed.error();
  }
  void install_on_quit() override { updater::install_on_quit(app_); }

 private:
  updater::UpdaterContext& app_;
};

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  log().error("{}", message);
  spdlog::shutdown();
  return 1;
}

std::filesystem::path own_program(const char* fallback) {
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return length > 0 ? std::filesystem::path(std::string(exe, static_cast<std::size_t>(length))) : fallback;
}

// Writes the launcher entry into the user's applications folder and makes it
// the default handler of the scheme with xdg-mime (started directly, no
// shell). 0 on success.
int install_desktop_entry() {
  const auto folder = user_applications_dir();
  if (auto written =
          write_desktop_file(folder, kDesktopFileName, scheme_handler_entry(own_program("tindlewick")));
      !written) {
    std::fprintf(stderr, "Cannot write the desktop entry: %s\n", written.error().c_str());
    return 1;
  }
  auto launcher = packaging::make_posix_launcher();
  auto started = launcher->start(xdg_mime_registration());
  if (!started) {
    std::fprintf(stderr, "Cannot run xdg-mime: %s\n", started.error().c_str());
    return 1;
  }
  std::printf("Installed %s\n", (folder / kDesktopFileName).c_str());
  return 0;
}

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, builtin_program_config()); }

int run(int argc, char** argv, const ProgramConfig& config) {
  Clock& clock = system_clock();
  // The start-up figures count from here: the process may have begun as
  // something else (./dev run builds first, then becomes the program).
  const auto entered_main = clock.now();
  auto ms_since_main = [&clock, entered_main] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - entered_main);
  };
  // 1. Logging from the environment.
  logging::init_from_env();

  // 2. Crash reports from here on: panics in tasks and thread bodies are
  // sent at once, fatal signals leave a record sent at the next start. The
  // user token is read once the shared state exists.
  std::atomic<state::AppState*> state_for_crashes{nullptr};
  http::CurlClient http(clock);
  crash_reporter::HttpCrashSender crash_uploads(http, cloud::backend_url);
  auto send_crash_sync = [&crash_uploads](const crash_reporter::CrashReport& report,
                                          const std::optional<std::string>& token) {
    crash_uploads.report_crash_sync(report, token);
  };
  const auto crash_records = crash_reporter::crash_records_dir();
  if (!crash_records) {
    log().warn("[CrashReporter] No folder for crash records: {}", crash_records.error().to_string());
  } else if (auto hooks = crash_reporter::install_crash_hooks(
                 {.panic = {.app_version = config.version,
                            .send_sync = send_crash_sync,
                            .user_token = [&state_for_crashes]() -> std::optional<std::string> {
                              if (auto* state = state_for_crashes.load()) return state->user_token.get();
                              return std::nullopt;
                            }},
                  .records_dir = *crash_records});
             !hooks) {
    log().warn("[CrashReporter] Crash hooks not installed: {}", hooks.error().to_string());
  }

  std::vector<std::string> args(argv, argv + argc);
  char cwd_buffer[4096];
  const std::string cwd = ::getcwd(cwd_buffer, sizeof cwd_buffer) ? cwd_buffer : "";

  // Set-up of the desktop: the launcher that makes this program the handler
  // of "tindlewick://" links (./dev run does this before starting).
  if (args.size() == 2 && args[1] == "--install-desktop-entry") return install_desktop_entry();

  // The shell's platform: GTK on X11 (global hotkeys and keystrokes need it).
  // Set while this is the only thread (setenv is not safe beside readers).
  ::setenv("GDK_BACKEND", "x11", 0);
  set_display_environment_defaults();

  // 3. One instance per user: a second start hands its arguments over.
  SingleInstance instance(default_instance_dir());
  auto role = instance.claim(SecondLaunch{args, cwd});
  if (!role) return fatal("[SingleInstance] " + role.error());
  if (*role == InstanceRole::HandedOver) {
    log().info("[SingleInstance] Handed the launch to the running instance");
    spdlog::shutdown();
    return 0;
  }

  log().info("[Setup] {} {} starting", kProductName, config.version);

  // 4. The shared state (settings stay at their defaults until the hook).
  const auto state = state::AppState::create();
  state_for_crashes.store(state.get());

  // Without an X display GTK cannot start; say which one was missing.
  if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == '\0')
    return fatal(native::x11::no_display_message());
  if (!gtk_init_check(&argc, &argv)) return fatal(native::x11::no_display_message());

  log().debug("[Setup] Display open {} ms after entering main", ms_since_main().count());
  auto loop = make_glib_main_loop();
  EventHub events(*loop);

  // 5. The one way out, for Quit, an update's exit and the stop signals.
  std::atomic<dictation::Dictation*> dictation_in_use{nullptr};
  ProcessEnd process_end(ProcessEndSteps{
      .release_hotkeys =
          [&dictation_in_use] {
            if (auto* dictation = dictation_in_use.load())
              (void)hotkeys::unregister_hotkeys(dictation->registration);
          },
      .close_instance = [&instance] { instance.close(); },
      .exit =
          [](int code) {
            spdlog::shutdown();
            std::fflush(nullptr);
            std::_Exit(code);
          },
  });
  const auto stop_signals = watch_stop_signals([&process_end](std::string_view name) {
    log().info("[Shutdown] {} received", name);
    process_end.end(0);
  });
  runtime::WorkerPool pool(64, std::chrono::seconds(10), crash_reporter::panic_escape_handler());
  runtime::TimerService timers(clock, pool);

  // Plug-ins: clipboard and windows (GTK), URL opening, dialogs, process
  // control, single instance (above), deep links (the desktop entry), start
  // at login.
  auto urls = opener::make_gio_url_opener();
  auto dialogs = dialogs::make_gtk_message_dialogs();
  auto launcher = packaging::make_posix_launcher();
  char exe[4096];
  const ssize_t exe_len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::filesystem::path program =
      exe_len > 0 ? std::string(exe, static_cast<std::size_t>(exe_len)) : args[0];
  XdgAutostart autostart(user_autostart_dir(), program);

  // Platform services.
  auto secrets = secret_store::make_libsecret_backend();
  auto accessibility = native::make_x11_accessibility();
  auto shortcuts = hotkeys::make_x11_global_shortcuts();
  auto focus = native::make_x11_focus(clock);
  if (!focus) return fatal("Cannot watch the focused window: " + focus.error());
  auto backend = audio::make_portaudio_backend();
  if (!backend) return fatal("Cannot open the audio system: " + backend.error().to_string());
  auto pasteboard = native::make_x11_pasteboard();
  if (!pasteboard) return fatal("Cannot use the clipboard: " + pasteboard.error());
  auto injector = native::make_x11_key_injector(*accessibility);
  if (!injector) return fatal("Cannot send keystrokes: " + injector.error());

  log().debug("[Setup] Platform services ready {} ms after entering main", ms_since_main().count());
  // The tray, the pill and the updater.
  std::unique_ptr<WebShell> shell;
  auto exit_process = [&loop, &shell](int code) {
    loop->post([&shell, code] {
      if (shell) shell->request_exit(code);
    });
  };
  LateTray tray;
  AppWindows app_windows(*loop, shell);
  auto save_settings = [&state]() { return settings::save_settings_to_disk(state::settings_cell(*state)); };

  // The updater, for the life of the process.
  const auto plugin_config =
      updater::linux_plugin_config(config.version, config.update_feed_origin, config.update_public_key);
  updater::LinuxUpdatePlugin update_plugin(http, plugin_config);
  updater::UpdaterContext updater_app(updater::UpdaterServices{
      .state = *state,
      .save_settings = save_settings,
      .events = events,
      .plugin = update_plugin,
      .windows = app_windows,
      .set_update_indicator = [&tray] { tray.set_update_indicator(); },
      .restart =
          [plugin_config, launch_args = std::vector<std::string>(args.begin() + 1, args.end())] {
            return updater::restart_installed_copy(plugin_config, launch_args);
          },
      .exit = [&process_end](int code) { process_end.end(code); },
      .runner = pool,
      .timers = timers,
      .clock = clock,
      .http = http,
      .current_version = config.version,
      .feed_origin = config.update_feed_origin,
      .arch = updater::machine_arch(),
      .packaged = packaging::PACKAGED,
  });
  ContextUpdateActions update_actions(updater_app);
  updater::BackgroundChecks updater(updater_app);
  std::unique_ptr<tray::Tray> tray_icon;
  const auto pill = pill::Pill::create(pill::PillServices{
      .state = *state,
      .events = events,
      .updates = update_actions,
      .tasks = pool,
      .timers = timers,
      .show_main_window =
          [&loop, &shell] {
            if (shell) show_main_window_from_any_thread(*loop, *shell);
          },
      .hide_main_window =
          [&loop, &shell] {
            loop->post([&shell] {
              if (shell) shell->hide(kMainWindow.label);
            });
          },
      .exit_process = exit_process,
      .position_file = pill::position_file(),
  });
  std::unique_ptr<native::WindowChrome> window_chrome;
  telemetry::HttpStepReporter telemetry(http, pool,
                                        {.app_version = config.version, .base_url = cloud::backend_url});
  telemetry::OnboardingServices onboarding{telemetry,
                                           [&state] { return telemetry::identity_snapshot(*state); }, clock,
                                           static_cast<unsigned long>(::getpid())};

  // Text delivery and live typing on the X11 clipboard and keystrokes.
  paste::TextDelivery delivery(
      paste::DeliveryServices{*state, events, clock, **pasteboard, **injector, **focus, *accessibility});
  live::LiveTypingSessions live_typing(
      live::LiveServices{*state, events, **injector, **focus, *accessibility, pool});

  // Settings, models and engines.
  whisper::engine::GpuSentinel sentinel(whisper::engine::sentinel_path(), whisper::engine::gpu_presence());
  std::unique_ptr<parakeet::models::ParakeetServices> parakeet_services;
  auto engine_services =
      std::make_unique<whisper::models::EngineCacheServices>(whisper::models::engine_cache_services(
          *state, events, clock, sentinel,
          [&pool](std::function<void()> task) { pool.spawn(std::move(task)); },
          [&parakeet_services] {
            if (parakeet_services) parakeet::models::preload_parakeet_engine(*parakeet_services);
          }));
  parakeet_services = std::make_unique<parakeet::models::ParakeetServices>(
      parakeet::models::parakeet_services(*state, events, telemetry, clock, http, *engine_services));
  auto models = whisper::models::model_services(
      *state, *engine_services, [&state] { settings::save_after_model_change(state::settings_cell(*state)); },
      [&parakeet_services] { return parakeet::models::is_downloaded(*parakeet_services); });
  const auto downloads = whisper::models::download_model_services(*state, events, telemetry, clock, http,
                                                                  whisper::models::configured_hub());
  settings_commands::ModelsEngineControls engine_controls(models, *parakeet_services);

  // Capture and dictation.
  dictation::RecordingHooks recording_hooks(
      dictation::RecordingHookServices{*state, **focus, tray, *pill, telemetry, clock, live_typing, pool,
                                       static_cast<unsigned long>(::getpid())});
  audio::capture::AudioCapture capture(
      state, audio::capture::CaptureServices{**backend, events, clock, recording_hooks});
  auto capture_control = dictation::capture_control_over(capture);

  providers::KeyServices keys{*state, *secrets};
  cloud::CloudServices cloud{*state, http};
  cloud::CloudRewriteBackend rewrite_backend(cloud);
  providers::RewriteServices rewrite{*state, *secrets, http, rewrite_backend, config.provider_origins};
  providers::ProviderRewriter rewriter(rewrite);

  dictation::Dictation dictation(dictation::DictationServices{
      .state = *state,
      .events = events,
      .clock = clock,
      .telemetry = telemetry,
      .pill = *pill,
      .capture = *capture_control,
      .live_typing = live_typing,
      .models = models,
      .parakeet = dictation::parakeet_access(*parakeet_services),
      .rewriter = rewriter,
      .delivery = delivery,
      .crash_reports = crash_uploads,
      .tasks = pool,
      .timers = timers,
      .shortcuts = *shortcuts,
      .save_settings = save_settings,
      .process_id = static_cast<unsigned long>(::getpid()),
      .app_version = config.version,
  });

  dictation_in_use.store(&dictation);

  // The account link.
  claim::ClaimServices claims{*state, http, *secrets, *urls, *dialogs, clock};
  claim::ClaimLinkHandler links(claims, events, [&] {
    if (shell) show_main_window_from_any_thread(*loop, *shell);
  });

  // The command table.
  settings_commands::SettingsCommandServices settings_services{
      .state = *state,
      .save_settings = save_settings,
      .events = events,
      .engines = engine_controls,
      .updater = updater,
      .shortcuts = *shortcuts,
      .telemetry = telemetry,
      .clock = clock,
      .process_id = static_cast<unsigned long>(::getpid()),
      .hotkey_changed = [&tray] { tray.refresh_look(); },
  };
  std::vector<ipc::Command> commands;
  auto add = [&commands](std::vector<ipc::Command> more) {
    for (auto& c : more) commands.push_back(std::move(c));
  };
  add(settings_commands::settings_commands(settings_services));
  add(packaging::packaging_commands(*launcher));
  add(audio::audio_commands(capture, **backend));
  add(whisper::models::model_commands(models, downloads));
  add(parakeet::parakeet_commands(*parakeet_services));
  add(dictation::dictation_commands(dictation));
  add(hotkeys::hotkey_commands(dictation.registration));
  add(native::accessibility_commands(*accessibility));
  add(providers::provider_key_commands(keys));
  add(cloud::cloud_commands(cloud));
  add(claim::claim_commands(claims));
  add(pill::pill_commands(*pill));
  commands.push_back(telemetry::log_onboarding_step_command(onboarding));
  add(updater::updater_commands(updater_app));
  add(shell_commands(*state));
  for (const auto& mismatch : command_table_mismatches(commands))
    log().error("[IPC] Command table: {}", mismatch);
  const auto on_runtime = std::ranges::count(commands, ipc::RunsOn::Runtime, &ipc::Command::runs_on);
  log().info("[IPC] {} commands, {} on the main loop, {} on the runtime", commands.size(),
             commands.size() - static_cast<std::size_t>(on_runtime), on_runtime);
  InvokeRouter router(std::move(commands), pool);

  PluginCommands plugins(PluginServices{
      config.version,
      autostart,
      [](const std::string& text) -> std::expected<void, std::string> {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                               static_cast<gint>(text.size()));
        return {};
      },
      [&shell](int code) {
        if (shell) shell->request_exit(code);
      },
      [&shell](std::string_view label) {
        if (shell) shell->start_dragging(label);
      },
  });

  // The windows.
  const Result<std::filesystem::path> data_dir = app_data_dir();
  WebShellOptions shell_options;
  shell_options.data_dir = data_dir ? (*data_dir / "webview").string() : std::string();
  shell_options.facts.arch = updater::machine_arch();
  shell_options.facts.site_origin = site_origin();
  // For measuring: every page in a web process of its own.
  shell_options.share_web_process = std::getenv("TINDLEWICK_SEPARATE_WEB_PROCESSES") == nullptr;
  shell = WebShell::create(WebShellServices{router, plugins, events, *loop, *urls, pool}, shell_options);
  shell->create_window(WindowSpec{std::string(kMainWindow.label), std::string(kMainWindow.page),
                                  std::string(kMainWindow.title), kMainWindow.width, kMainWindow.height,
                                  kMainWindow.min_width, kMainWindow.min_height, kMainWindow.centred,
                                  !has_silent_flag(args)});

  log().debug("[Setup] Main window created {} ms after entering main", ms_since_main().count());

  // The set-up hook.
  SetupServices setup{
      .state = *state,
      .events = events,
      .telemetry = telemetry,
      .windows = *shell,
      .args = args,
      .packaged = packaging::PACKAGED,
      .process_id = static_cast<unsigned long>(::getpid()),
      .create_tray = [&]() -> Result<void> {
        auto made = tray::create_tray(
            tray::TrayServices{*state, update_actions, updater, pool,
                               [&dictation] { return dictation::toggle_from_ui(dictation); },
                               [&loop, &shell] {
                                 if (shell) show_main_window_from_any_thread(*loop, *shell);
                               }},
            tray::make_appindicator_host_factory());
        if (!made) return std::unexpected(made.error());
        tray_icon = std::move(*made);
        tray.set(tray_icon.get());
        return {};
      },
      .start_updater = [&updater_app] { updater::start(updater_app); },
      .load_settings = [&state] { settings::load_settings_from_disk(state::settings_cell(*state)); },
      .save_settings = save_settings,
      .machine_id = [] { return claim::read_machine_id(); },
      .install_id = [] { return install_id::get_or_create(); },
      .stored_user_token = [&secrets] { return secrets->get("user_token"); },
      .claim_launch_link =
          [&links, &pool](const std::string& link) {
            if (auto token = links.accept(link, claim::LinkSource::ColdStart))
              pool.spawn([&links, token = *token] { links.claim(token, claim::LinkSource::ColdStart); });
          },
      .query_capabilities =
          [&backend] {
            auto caps = query_machine();
            if (auto devices = (*backend)->devices()) {
              caps.mic_count = 0;
              for (const auto& d : *devices)
                if (d.can_record) ++caps.mic_count;
            }
            if (auto def = (*backend)->default_input_device(); def && def->name)
              caps.default_mic = *def->name;
            return caps;
          },
      .data_dir = data_dir,
      .gpu_sentinel = whisper::engine::sentinel_path(),
      .migrate_models = [&models] { return whisper::models::migrate_legacy_models(models.folders); },
      .auto_load_model = [&models] { whisper::models::auto_load_model(models); },
      .has_any_local_model = [&models] { return models.folders.has_any_local_model(); },
      .preload_engine = [&engine_services] { whisper::models::preload_active_engine(*engine_services); },
      .setup_hotkeys = [&dictation] { return dictation::setup_hotkeys(dictation); },
      .show_hotkey = [&tray] { tray.refresh_look(); },
      .create_pill = [&]() -> Result<void> {
        auto chrome = native::make_x11_window_chrome();
        if (!chrome) return std::unexpected(TindlewickError::io(chrome.error()));
        window_chrome = std::move(*chrome);
        auto make_window = pill::make_gtk_pill_window_factory(*window_chrome, [&shell](GtkWidget* window) {
          WindowSpec page{std::string(kPillPage.label), std::string(kPillPage.page)};
          page.transparent = true;
          shell->adopt_window(page, window);
        });
        return pill->create_pill_window([&make_window, &app_windows](bool visible,
                                                                     const native::HitRect& hit_rect,
                                                                     pill::PillWindowHandlers handlers) {
          auto window = make_window(visible, hit_rect, std::move(handlers));
          if (window) app_windows.set_pill(window->get());
          return window;
        });
      },
      .on_main_window_close = [&state, &shell] { return on_main_window_close(*state, *shell); },
  };
  if (auto done = run_setup(setup); !done) return fatal("Failed to setup app: " + done.error().to_string());
  // Second launches: those that arrived during start-up, then the later ones.
  SecondLaunchServices second{links, pool, *loop, *shell, updater};
  instance.listen([&second](SecondLaunch launch) { on_second_launch(second, launch); });
  if (crash_records)
    pool.spawn([&state, &send_crash_sync, version = config.version, dir = *crash_records] {
      crash_reporter::send_pending_crash_records(
          dir, {.app_version = version, .send_sync = send_crash_sync, .user_token = state->user_token.get()});
    });
  log().info("{}", startup_done_line(ms_since_main(), state->hotkey_failure.get()));

  process_end.end(shell->run());
  return 0;
}

}  // namespace tindlewick::shell
