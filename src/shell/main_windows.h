#pragma once
// The windows and what their pages call: the gathered commands behind the
// router, the plug-in commands, and the web shell from the windows module
// beside the program (loaded when the set-up hook opens the windows, after
// the hotkeys), with the main window, hidden when started with "--silent".
// Made and opened on the main thread; the router and the plug-in commands
// live as long as the web shell that calls them.

#include <filesystem>
#include <vector>

#include "cloud/backend_url.h"
#include "core/error.h"
#include "ipc/command.h"
#include "shell/app_services.h"
#include "shell/platform.h"
#include "web_host/desktop_entry.h"
#include "web_host/invoke_router.h"
#include "web_host/plugin_commands.h"

namespace tindlewick::shell {

struct MainWindows {
  MainWindows(AppServices& services, Platform& platform, web_host::Autostart& autostart);

  // Loads the windows module, sets services.shell and creates the main
  // window; fails with the module's error.
  Result<void> open(AppServices& services, Platform& platform, const Result<std::filesystem::path>& data_dir,
                    const cloud::BackendAddress& backend);

  web_host::InvokeRouter router;
  web_host::PluginCommands plugins;
};

}  // namespace tindlewick::shell
