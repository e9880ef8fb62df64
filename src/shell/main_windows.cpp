/*
 * Gathers the commands and builds the router and plug-in commands, then loads the web shell from
 * its module and opens the main window. The constructor can run before services.shell is set, so
 * the plug-in callbacks refer to the owning pointer and find the shell once open() has stored it.
 * The shell is handed this object's router and plug-in commands, so the object has to stay in
 * place while the shell is in use.
 */
#include "shell/main_windows.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/logging.h"
#include "shell/gather_commands.h"
#include "shell/setup.h"
#include "shell/site_origin.h"
#include "shell/start_steps.h"
#include "updater/update_plugin_linux.h"
#include "web_host/app_config.h"
#include "web_host/web_shell.h"
#include "web_host/web_shell_module.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

// Whatever is not marked Runtime counts as main-loop work, by subtraction: 40 commands with 25 on
// the runtime are logged as 15 on the main loop.
void log_command_counts(const std::vector<ipc::Command>& commands) {
  const auto on_runtime = std::ranges::count(commands, ipc::RunsOn::Runtime, &ipc::Command::runs_on);
  log().info("[IPC] {} commands, {} on the main loop, {} on the runtime", commands.size(),
             commands.size() - static_cast<std::size_t>(on_runtime), on_runtime);
}

// Lets the counts be logged from the constructor's initialiser list, before the router takes the
// commands.
std::vector<ipc::Command> gathered(AppServices& services) {
  auto commands = gather_commands(services);
  log_command_counts(commands);
  return commands;
}

// The presence of TINDLEWICK_SEPARATE_WEB_PROCESSES alone turns sharing off: getenv gives null
// only when a variable is unset, so a value of "0" separates the pages too. A failed data_dir does
// not stop the windows from opening.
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
  // Both lambdas capture the unique_ptr by reference and test it on each call: a raw pointer
  // copied now could stay null for good. Until open() has stored a shell, an exit or drag request
  // does nothing. The unique_ptr must outlive these callbacks.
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
  // The spec is filled by position, so these values must keep the order WindowSpec expects.
  shell.create_window(web_host::WindowSpec{
      std::string(web_host::kMainWindow.label), std::string(web_host::kMainWindow.page),
      std::string(web_host::kMainWindow.title), web_host::kMainWindow.width, web_host::kMainWindow.height,
      web_host::kMainWindow.min_width, web_host::kMainWindow.min_height, web_host::kMainWindow.centred,
      !has_silent_flag(args), false,
      std::vector<std::string>(web_host::kMainWindow.held_events.begin(),
                               web_host::kMainWindow.held_events.end()),
      std::move(held_until)});
}

}  // namespace

MainWindows::MainWindows(AppServices& services, Platform& platform, web_host::Autostart& autostart)
    : router(gathered(services), services.in.pool),
      plugins(plugin_services(services.in.config.version, autostart, platform.copy_text, services.shell)) {}

Result<void> MainWindows::open(AppServices& services, Platform& platform,
                               const Result<std::filesystem::path>& data_dir,
                               const cloud::BackendAddress& backend) {
  auto factory =
      web_host::load_web_shell_module(web_host::web_shell_module_beside(own_program("tindlewick")));
  // Returns before services.shell is assigned, so a failed load leaves it as it was.
  if (!factory) return std::unexpected(factory.error());
  services.shell =
      (*factory)(web_host::WebShellServices{router, plugins, services.in.events, services.in.loop,
                                            *platform.urls, services.in.pool, services.in.clock},
                 web_shell_options(data_dir, backend));
  // Comes after the shell is stored, since the new page may call plug-in commands that look for it
  // there.
  open_main_window(*services.shell, services.in.args);
  return {};
}

}  // namespace tindlewick::shell
