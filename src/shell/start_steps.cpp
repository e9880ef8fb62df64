/*
 * Provides the early start-up steps as separate functions and leaves their order to the caller.
 * read_launch captures what hand_over_to_running_instance sends on; that step gives an exit code
 * to end with, or none to continue. warm_modules returns without waiting for its loads, which log
 * their times through StartupClock.
 */
#include "shell/start_steps.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/app_paths.h"
#include "core/logging.h"
#include "native/x11_connection.h"
#include "packaging/program_launcher.h"
#include "web_host/desktop_entry.h"
#include "web_host/web_shell.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

}  // namespace

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  log().error("{}", message);
  // Last, because shutdown drops the registered loggers and nothing should log through them
  // afterwards.
  spdlog::shutdown();
  return 1;
}

std::filesystem::path own_program(const char* fallback) { return running_program().value_or(fallback); }

int install_desktop_entry() {
  const auto folder = web_host::user_applications_dir();
  if (auto written = web_host::write_desktop_file(folder, web_host::kDesktopFileName,
                                                  web_host::scheme_handler_entry(own_program("tindlewick")));
      !written) {
    std::fprintf(stderr, "Cannot write the desktop entry: %s\n", written.error().message().c_str());
    return 1;
  }
  // Each step returns at its first failure, so a failed icon install leaves the desktop file
  // already written.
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

Launch read_launch(int argc, char** argv) {
  char cwd[4096];
  // getcwd returns null when the folder is gone or its path does not fit the buffer; cwd is then
  // empty.
  return Launch{std::vector<std::string>(argv, argv + argc), ::getcwd(cwd, sizeof cwd) ? cwd : ""};
}

// The 0 passed to setenv means no overwrite, so a GDK_BACKEND already in the environment wins.
void set_process_environment() {
  ::setenv("GDK_BACKEND", "x11", 0);
  web_host::set_display_environment_defaults();
}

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
  // An empty DISPLAY counts as unset, and open_display is then not called.
  return display != nullptr && *display != '\0' && open_display(argc, argv);
}

void StartupClock::milestone(std::string_view what) const {
  log().debug("[Setup] {} {} ms after entering main", what, since_main().count());
}

void warm_modules(runtime::TaskRunner& pool, const StartupClock& startup, http::ModuleClient& http,
                  const Platform& platform) {
  // A copy, because the platform is const and the network module is added to the list.
  std::vector<ModuleLoad> modules = platform.modules;
  modules.push_back({"Network", [&http] { return http.load(); }});
  for (auto& module : modules) {
    // The task owns its module but refers to `startup`, and the network load to `http`, so both
    // must outlive the pool's tasks. A failed load is only logged and the others continue.
    pool.spawn([&startup, module = std::move(module)] {
      if (auto loaded = module.load(); !loaded)
        log().warn("[Setup] {}", loaded.error().message());
      else
        startup.milestone(module.name + " module loaded");
    });
  }
}

}  // namespace tindlewick::shell
