// The entry of the windows module (web_shell_module.h): built into
// tindlewick-webkit.so beside web_shell_webkit.cpp, never into the program.

#include <string_view>
#include <type_traits>

#include "shell/web_shell_module.h"

extern "C" __attribute__((visibility("default"))) tindlewick::shell::WebShell* tindlewick_web_shell_v2(
    const tindlewick::shell::WebShellServices& services, tindlewick::shell::WebShellOptions&& options) {
  return tindlewick::shell::WebShell::create(services, std::move(options)).release();
}

// The name and the type above are the ones the program looks up.
static_assert(std::string_view(tindlewick::shell::kWebShellEntryName) == "tindlewick_web_shell_v2");
static_assert(std::is_same_v<decltype(&tindlewick_web_shell_v2), tindlewick::shell::WebShellEntry>);
