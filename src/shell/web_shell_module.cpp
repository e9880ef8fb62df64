/*
 * Loads the windows module from its path and wraps its entry function in a factory that takes
 * ownership of each shell it makes.
 */
#include "shell/web_shell_module.h"

#include <dlfcn.h>

#include <string>

namespace tindlewick::shell {

std::filesystem::path web_shell_module_beside(const std::filesystem::path& program) {
  return program.parent_path() / kWebShellModuleName;
}

Result<WebShellFactory> load_web_shell_module(const std::filesystem::path& path) {
  // RTLD_NOW resolves symbols here, so a missing one fails the load instead of a later call.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(TindlewickError::io("Cannot load the windows module " + path.string() + ": " +
                                               (why != nullptr ? why : "unknown error")));
  }
  auto* entry = reinterpret_cast<WebShellEntry>(::dlsym(module, kWebShellEntryName));
  if (entry == nullptr) {
    ::dlclose(module);
    return std::unexpected(
        TindlewickError::io("The windows module " + path.string() + " has no entry " + kWebShellEntryName));
  }
  // The module stays open after success because the factory and its shells run code inside it.
  return WebShellFactory([entry](WebShellServices services, WebShellOptions options) {
    return std::unique_ptr<WebShell>(entry(services, std::move(options)));
  });
}

}  // namespace tindlewick::shell
