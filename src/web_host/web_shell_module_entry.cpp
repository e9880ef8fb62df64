// The entry of the windows module (web_shell_module.h): built into
// tindlewick-webkit.so beside web_shell_webkit.cpp, never into the program.

#include <string_view>
#include <type_traits>

#include "web_host/web_shell_module.h"

extern "C" __attribute__((visibility("default"))) tindlewick::web_host::WebShell* tindlewick_web_shell_v2(
    const tindlewick::web_host::WebShellServices& services, tindlewick::web_host::WebShellOptions&& options) {
  return tindlewick::web_host::WebShell::create(services, std::move(options)).release();
}

// The name and the type above are the ones the program looks up.
static_assert(std::string_view(tindlewick::web_host::kWebShellEntryName) == "tindlewick_web_shell_v2");
static_assert(std::is_same_v<decltype(&tindlewick_web_shell_v2), tindlewick::web_host::WebShellEntry>);
