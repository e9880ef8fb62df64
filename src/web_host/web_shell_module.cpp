/*
 * Locates the windows module in the running program's folder and wraps its C entry in a factory.
 * Each call of the factory puts the entry's raw pointer into a unique_ptr.
 */
#include "web_host/web_shell_module.h"

#include "core/module_loader.h"

namespace tindlewick::web_host {

std::filesystem::path web_shell_module_beside(const std::filesystem::path& program) {
  return program.parent_path() / kWebShellModuleName;
}

Result<WebShellFactory> load_web_shell_module(const std::filesystem::path& path) {
  auto entry = TW_TRY(load_module_entry_as<WebShellEntry>(path, "windows", kWebShellEntryName));
  return WebShellFactory([entry](WebShellServices services, WebShellOptions options) {
    return std::unique_ptr<WebShell>(entry(services, std::move(options)));
  });
}

}  // namespace tindlewick::web_host
