#pragma once
// The set-up hook's steps (shell/setup.h) over the running services: the
// tray and the pill made with the platform's factories, settings, the
// identifiers, the account token, claim links, capabilities, models and
// engines, and the hotkeys. The program fills in `hotkeys_registered` and
// `open_windows` (which makes `services.shell`).
//
// Threads: built and run on the main loop.

#include <filesystem>

#include "core/error.h"
#include "shell/app_services.h"
#include "shell/setup.h"

namespace tindlewick::shell {

SetupServices setup_hooks(AppServices& services, Result<std::filesystem::path> data_dir);

}  // namespace tindlewick::shell
