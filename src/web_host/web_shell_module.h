#pragma once
// The windows (web_shell_webkit.cpp) as a module of our own that the program
// loads once the hotkeys are registered: WebKitGTK and the hundred-odd
// libraries under it are then loaded after the hotkeys instead of before
// main, where their symbol lookup and relocation held up the whole start.
// The module carries the windows and the embedded front end; everything else
// it calls (logging, the router, the event hub, the plug-in commands) it
// takes from the program, which exports its own symbols for that
// (cmake/tindlewick.cmake: tw_program_loads_modules).
//
// The module lies beside the program (kWebShellModuleName), so an install
// folder and an update archive carry the two together. Tests and tools that
// make windows in process link web_shell_webkit.cpp itself and call
// WebShell::create.
//
// Threads: load on the main thread; the factory as WebShell::create.

#include <filesystem>
#include <functional>
#include <memory>

#include "core/error.h"
#include "web_host/web_shell.h"

namespace tindlewick::web_host {

inline constexpr const char* kWebShellModuleName = "tindlewick-webkit.so";

// The module's one entry, a C symbol so the program finds it by this name;
// the number changes whenever the services or options change shape. Returns
// a shell the caller owns (deleted through WebShell's virtual destructor).
inline constexpr const char* kWebShellEntryName = "tindlewick_web_shell_v2";
using WebShellEntry = WebShell* (*)(const WebShellServices& services, WebShellOptions&& options);

using WebShellFactory = std::function<std::unique_ptr<WebShell>(WebShellServices, WebShellOptions)>;

// The module beside `program` (the running program's own path).
std::filesystem::path web_shell_module_beside(const std::filesystem::path& program);

// Loads the module at `path` with every symbol bound at once (it is never
// unloaded) and returns its factory. Fails with the reason: the file cannot
// be opened or is no library, a symbol it needs is missing from the program,
// or it has no entry.
Result<WebShellFactory> load_web_shell_module(const std::filesystem::path& path);

}  // namespace tindlewick::web_host
