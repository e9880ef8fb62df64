#include "shell/app.h"

#include <unistd.h>

#include <memory>
#include <optional>

#include "cloud/backend_url.h"
#include "core/allocator_policy.h"
#include "core/app_paths.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/module_loader.h"
#include "http/client_module.h"
#include "native/x11_connection.h"
#include "shell/app_events.h"
#include "shell/app_services.h"
#include "shell/crash_reporting.h"
#include "shell/main_thread.h"
#include "shell/main_windows.h"
#include "shell/platform.h"
#include "shell/setup.h"
#include "shell/setup_hooks.h"
#include "shell/start_steps.h"
#include "web_host/app_config.h"
#include "web_host/desktop_entry.h"
#include "web_host/single_instance.h"
#include "whisper/gpu_sentinel.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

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
  std::optional<MainWindows> windows;
  auto setup = setup_hooks(services, data_dir);
  setup.hotkeys_registered = [&] {
    log().info("{}", hotkeys_registered_line(startup.since_main(), state->hotkey_failure.get()));
    warm_modules(main.pool, startup, http, *platform);
  };
  setup.open_windows = [&]() -> Result<void> {
    windows.emplace(services, *platform, autostart);
    auto opened = windows->open(services, *platform, data_dir, backend);
    main.pages_in_use.store(services.shell.get());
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
