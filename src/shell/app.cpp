#include "shell/app.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cloud/backend_url.h"
#include "core/allocator_policy.h"
#include "core/app_paths.h"
#include "core/app_version.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/module_loader.h"
#include "crash_reporter/crash_hooks.h"
#include "crash_reporter/crash_sender.h"
#include "crash_reporter/panic_hook.h"
#include "http/client_module.h"
#include "native/x11_connection.h"
#include "packaging/program_launcher.h"
#include "runtime/timer_service.h"
#include "runtime/worker_pool.h"
#include "shell/app_events.h"
#include "shell/app_services.h"
#include "shell/gather_commands.h"
#include "shell/platform.h"
#include "shell/setup.h"
#include "shell/setup_hooks.h"
#include "shell/site_origin.h"
#include "updater/update_plugin_linux.h"
#include "web_host/app_config.h"
#include "web_host/desktop_entry.h"
#include "web_host/event_hub.h"
#include "web_host/invoke_router.h"
#include "web_host/main_loop.h"
#include "web_host/plugin_commands.h"
#include "web_host/process_end.h"
#include "web_host/single_instance.h"
#include "web_host/stop_signals.h"
#include "web_host/web_shell.h"
#include "web_host/web_shell_module.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  log().error("{}", message);
  spdlog::shutdown();
  return 1;
}

std::filesystem::path own_program(const char* fallback) { return running_program().value_or(fallback); }

// Writes the launcher entry into the user's applications folder with the
// icon it names in the hicolor theme, and makes it the default handler of the
// scheme with xdg-mime (started directly, no shell). 0 on success.
int install_desktop_entry() {
  const auto folder = web_host::user_applications_dir();
  if (auto written = web_host::write_desktop_file(folder, web_host::kDesktopFileName,
                                                  web_host::scheme_handler_entry(own_program("tindlewick")));
      !written) {
    std::fprintf(stderr, "Cannot write the desktop entry: %s\n", written.error().message().c_str());
    return 1;
  }
  if (auto icons = web_host::install_icons(web_host::user_icons_dir()); !icons) {
    std::fprintf(stderr, "Cannot install the icon: %s\n", icons.error().message().c_str());
    return 1;
  }
  auto launcher = packaging::make_posix_launcher();
  auto started = launcher->start(web_host::xdg_mime_registration());
  if (!started) {
    std::fprintf(stderr, "Cannot run xdg-mime: %s\n", started.error().c_str());
    return 1;
  }
  std::printf("Installed %s\n", (folder / web_host::kDesktopFileName).c_str());
  return 0;
}

// Crash reports from here on: panics in tasks and thread bodies are sent at
// once, fatal signals leave a record sent at the next start. The user token
// is read once the shared state exists (`state`).
struct CrashReporting {
  CrashReporting(http::Client& http, const std::string& version, const std::string& backend_url)
      : version(version),
        uploads(http, backend_url),
        send_sync([this](const crash_reporter::CrashReport& report, const std::optional<std::string>& token) {
          uploads.report_crash_sync(report, token);
        }),
        records(crash_reporter::crash_records_dir()) {
    if (!records) {
      log().warn("[CrashReporter] No folder for crash records: {}", records.error().to_string());
    } else if (auto hooks = crash_reporter::install_crash_hooks(
                   {.panic = {.app_version = version,
                              .send_sync = send_sync,
                              .user_token = [this]() -> std::optional<std::string> {
                                if (auto* app = state.load()) return app->user_token.get();
                                return std::nullopt;
                              }},
                    .records_dir = *records});
               !hooks) {
      log().warn("[CrashReporter] Crash hooks not installed: {}", hooks.error().to_string());
    }
  }

  // The records left by earlier runs, sent off the main loop.
  void send_pending(runtime::TaskRunner& pool) {
    if (!records) return;
    pool.spawn([this, dir = *records] {
      crash_reporter::send_pending_crash_records(
          dir,
          {.app_version = version, .send_sync = send_sync, .user_token = state.load()->user_token.get()});
    });
  }

  std::string version;
  crash_reporter::HttpCrashSender uploads;
  std::function<void(const crash_reporter::CrashReport&, const std::optional<std::string>&)> send_sync;
  Result<std::filesystem::path> records;
  std::atomic<state::AppState*> state{nullptr};
};

// The one way out, for Quit, an update's exit and the stop signals.
web_host::ProcessEndSteps process_end_steps(web_host::SingleInstance& instance,
                                            std::atomic<dictation::Dictation*>& dictation_in_use,
                                            std::atomic<LateTray*>& tray_in_use) {
  return web_host::ProcessEndSteps{
      .release_hotkeys =
          [&dictation_in_use] {
            if (auto* dictation = dictation_in_use.load())
              (void)hotkeys::unregister_hotkeys(dictation->registration);
          },
      .close_instance = [&instance] { instance.close(); },
      .remove_run_files =
          [&tray_in_use] {
            if (auto* tray = tray_in_use.load()) tray->remove_files();
          },
      .exit =
          [](int code) {
            spdlog::shutdown();
            std::fflush(nullptr);
            std::_Exit(code);
          },
  };
}

void log_command_counts(const std::vector<ipc::Command>& commands) {
  const auto on_runtime = std::ranges::count(commands, ipc::RunsOn::Runtime, &ipc::Command::runs_on);
  log().info("[IPC] {} commands, {} on the main loop, {} on the runtime", commands.size(),
             commands.size() - static_cast<std::size_t>(on_runtime), on_runtime);
}

web_host::WebShellOptions web_shell_options(const Result<std::filesystem::path>& data_dir,
                                            const cloud::BackendAddress& backend) {
  web_host::WebShellOptions options;
  options.data_dir = data_dir ? (*data_dir / "webview").string() : std::string();
  options.facts.arch = updater::machine_arch();
  options.facts.site_origin = site_origin_for(backend.override, builtin_site_origin());
  // For measuring: every page in a web process of its own.
  options.share_web_process = std::getenv("TINDLEWICK_SEPARATE_WEB_PROCESSES") == nullptr;
  return options;
}

// The pages' plug-in commands; the window operations wait for the main window.
web_host::PluginServices plugin_services(const std::string& version, web_host::Autostart& autostart,
                                         std::function<Result<void>(const std::string&)> copy_text,
                                         const std::unique_ptr<web_host::WebShell>& shell) {
  return web_host::PluginServices{
      version,
      autostart,
      std::move(copy_text),
      [&shell](int code) {
        if (shell) shell->request_exit(code);
      },
      [&shell](std::string_view label) {
        if (shell) shell->start_dragging(label);
      },
  };
}

// Hidden when started with "--silent".
void open_main_window(web_host::WebShell& shell, const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> held_until;
  for (const auto& [held, ended_by] : web_host::kMainWindow.held_until)
    held_until.emplace_back(held, ended_by);
  shell.create_window(web_host::WindowSpec{
      std::string(web_host::kMainWindow.label), std::string(web_host::kMainWindow.page),
      std::string(web_host::kMainWindow.title), web_host::kMainWindow.width, web_host::kMainWindow.height,
      web_host::kMainWindow.min_width, web_host::kMainWindow.min_height, web_host::kMainWindow.centred,
      !has_silent_flag(args), false,
      std::vector<std::string>(web_host::kMainWindow.held_events.begin(),
                               web_host::kMainWindow.held_events.end()),
      std::move(held_until)});
}

// The start-up figures, counted from entering main: the process may have
// begun as something else (./dev run builds first, then becomes the
// program). Each milestone is logged as "[Setup] {what} {ms} ms after
// entering main".
class StartupClock {
 public:
  explicit StartupClock(Clock& clock) : clock_(clock), entered_main_(clock.now()) {}
  std::chrono::milliseconds since_main() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - entered_main_);
  }
  void milestone(std::string_view what) const {
    log().debug("[Setup] {} {} ms after entering main", what, since_main().count());
  }

 private:
  Clock& clock_;
  std::chrono::steady_clock::time_point entered_main_;
};

// Loads the modules behind the seams on the worker pool once the hotkeys are
// registered, so the first request does not wait for its module. A module
// that cannot be loaded is named in the log; its seam reports the same
// error to each caller.
void warm_modules(runtime::TaskRunner& pool, const StartupClock& startup, http::ModuleClient& http,
                  const Platform& platform) {
  std::vector<ModuleLoad> modules = platform.modules;
  modules.push_back({"Network", [&http] { return http.load(); }});
  for (auto& module : modules) {
    pool.spawn([&startup, module = std::move(module)] {
      if (auto loaded = module.load(); !loaded)
        log().warn("[Setup] {}", loaded.error().message());
      else
        startup.milestone(module.name + " module loaded");
    });
  }
}

// How this process was started: its arguments and working folder.
struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

Launch read_launch(int argc, char** argv) {
  char cwd[4096];
  return Launch{std::vector<std::string>(argv, argv + argc), ::getcwd(cwd, sizeof cwd) ? cwd : ""};
}

// The shell's platform: GTK on X11 (global hotkeys and keystrokes need it).
// Set while this is the only thread (setenv is not safe beside readers).
void set_process_environment() {
  ::setenv("GDK_BACKEND", "x11", 0);
  web_host::set_display_environment_defaults();
}

// The code this start ends with when another instance runs (it got the
// arguments) or the instance folder cannot be used; none when this process
// is the instance.
std::optional<int> hand_over_to_running_instance(web_host::SingleInstance& instance, const Launch& launch) {
  auto role = instance.claim(web_host::SecondLaunch{launch.args, launch.cwd});
  if (!role) return fatal("[SingleInstance] " + role.error().message());
  if (*role == web_host::InstanceRole::Primary) return std::nullopt;
  log().info("[SingleInstance] Handed the launch to the running instance");
  spdlog::shutdown();
  return 0;
}

bool open_x_display(int& argc, char**& argv) {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0' && open_display(argc, argv);
}

// What the main thread runs everything with: the main loop and the event
// hub over it, the one way out (for Quit, an update's exit and the stop
// signals), the worker pool and the timers. Built once the display is open.
struct MainThread {
  MainThread(Clock& clock, web_host::SingleInstance& instance)
      : loop(web_host::make_glib_main_loop()),
        events(*loop),
        process_end(process_end_steps(instance, dictation_in_use, tray_in_use)),
        stop_signals(web_host::watch_stop_signals([this](std::string_view name) {
          log().info("[Shutdown] {} received", name);
          process_end.end(0);
        })),
        pool(64, std::chrono::seconds(10), crash_reporter::panic_escape_handler()),
        timers(clock, pool) {}

  std::unique_ptr<web_host::MainLoop> loop;
  web_host::EventHub events;
  // The dictation whose hotkeys the way out releases, and the tray whose
  // images it removes, once they exist.
  std::atomic<dictation::Dictation*> dictation_in_use{nullptr};
  std::atomic<LateTray*> tray_in_use{nullptr};
  web_host::ProcessEnd process_end;
  std::unique_ptr<web_host::StopSignalWatch> stop_signals;
  runtime::WorkerPool pool;
  runtime::TimerService timers;
};

ServiceInputs service_inputs(const ProgramConfig& config, const Launch& launch, Clock& clock,
                             http::Client& http, const cloud::BackendAddress& backend,
                             CrashReporting& crashes, const std::shared_ptr<state::AppState>& state,
                             MainThread& main) {
  return ServiceInputs{
      .config = config,
      .args = launch.args,
      .clock = clock,
      .http = http,
      .crash_uploads = crashes.uploads,
      .state = state,
      .loop = *main.loop,
      .events = main.events,
      .pool = main.pool,
      .timers = main.timers,
      .end_process = [&main](int code) { main.process_end.end(code); },
      .process_id = static_cast<unsigned long>(::getpid()),
      .backend_url = backend.base,
      .gpu_sentinel = whisper::engine::sentinel_path(),
      .gpu = whisper::engine::gpu_presence(),
  };
}

// The windows and what their pages call: the gathered commands behind the
// router, the plug-in commands, and the web shell from the windows module
// beside the program (loaded here, after the hotkeys), with the main window.
struct Windows {
  Windows(AppServices& services, Platform& platform, web_host::Autostart& autostart)
      : router(gathered(services), services.in.pool),
        plugins(plugin_services(services.in.config.version, autostart, platform.copy_text, services.shell)) {}

  Result<void> open(AppServices& services, Platform& platform, const Result<std::filesystem::path>& data_dir,
                    const cloud::BackendAddress& backend) {
    auto factory =
        web_host::load_web_shell_module(web_host::web_shell_module_beside(own_program("tindlewick")));
    if (!factory) return std::unexpected(factory.error());
    services.shell =
        (*factory)(web_host::WebShellServices{router, plugins, services.in.events, services.in.loop,
                                              *platform.urls, services.in.pool, services.in.clock},
                   web_shell_options(data_dir, backend));
    open_main_window(*services.shell, services.in.args);
    return {};
  }

  static std::vector<ipc::Command> gathered(AppServices& services) {
    auto commands = gather_commands(services);
    log_command_counts(commands);
    return commands;
  }

  web_host::InvokeRouter router;
  web_host::PluginCommands plugins;
};

}  // namespace

int run(int argc, char** argv) { return run(argc, argv, builtin_program_config()); }

int run(int argc, char** argv, const ProgramConfig& config) {
  apply_allocator_policy();
  Clock& clock = system_clock();
  const StartupClock startup(clock);
  // 1. Logging from the environment.
  logging::init_from_env();
  // 2. Crash reports from here on (CrashReporting). The network module is
  // loaded on the first request or the warm-up after the hotkeys.
  http::ModuleClient http(module_beside_program(http::kCurlModuleName), clock);
  // The backend address, read once: every area that talks to the backend is
  // handed it.
  const cloud::BackendAddress backend = cloud::read_backend_address();
  CrashReporting crashes(http, config.version, backend.base);

  const Launch launch = read_launch(argc, argv);
  // Set-up of the desktop: the launcher that makes this program the handler
  // of "tindlewick://" links (./dev run does this before starting).
  if (launch.args.size() == 2 && launch.args[1] == "--install-desktop-entry") return install_desktop_entry();
  set_process_environment();

  // 3. One instance per user: a second start hands its arguments over.
  web_host::SingleInstance instance(web_host::default_instance_dir());
  if (auto ended = hand_over_to_running_instance(instance, launch)) return *ended;
  log().info("[Setup] {} {} starting", web_host::kProductName, config.version);

  // 4. The shared state (settings stay at their defaults until the hook).
  const auto state = state::AppState::create();
  crashes.state.store(state.get());

  // Without an X display GTK cannot start; say which one was missing.
  if (!open_x_display(argc, argv)) return fatal(native::x11::no_display_message());
  startup.milestone("Display open");

  // 5. The main thread's machinery, the desktop's services, then everything
  // built over them.
  MainThread main(clock, instance);
  auto platform = make_linux_platform(clock);
  if (!platform) return fatal(platform.error().message());
  web_host::XdgAutostart autostart(web_host::user_autostart_dir(), own_program(launch.args[0].c_str()));
  startup.milestone("Platform services ready");
  AppServices services(service_inputs(config, launch, clock, http, backend, crashes, state, main), *platform);
  main.dictation_in_use.store(&services.dictation);
  main.tray_in_use.store(&services.tray);

  // 6. The set-up hook, the windows made in it right after the hotkeys.
  const Result<std::filesystem::path> data_dir = app_data_dir();
  std::optional<Windows> windows;
  auto setup = setup_hooks(services, data_dir);
  setup.hotkeys_registered = [&] {
    log().info("{}", hotkeys_registered_line(startup.since_main(), state->hotkey_failure.get()));
    warm_modules(main.pool, startup, http, *platform);
  };
  setup.open_windows = [&]() -> Result<void> {
    windows.emplace(services, *platform, autostart);
    auto opened = windows->open(services, *platform, data_dir, backend);
    startup.milestone("Main window created");
    return opened;
  };
  if (auto done = run_setup(setup); !done) return fatal("Failed to setup app: " + done.error().to_string());

  // 7. Second launches: those that arrived during start-up, then the later
  // ones; the crash records of earlier runs.
  SecondLaunchServices second{services.links, main.pool, *main.loop, *services.shell, services.updater};
  instance.listen([&second](web_host::SecondLaunch launch) { on_second_launch(second, launch); });
  crashes.send_pending(main.pool);
  log().info("{}", startup_done_line(startup.since_main(), state->hotkey_failure.get()));

  main.process_end.end(services.shell->run());
  return 0;
}

}  // namespace tindlewick::shell
