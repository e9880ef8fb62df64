#pragma once
// The capability table: which of the shell's plug-in commands
// ("plugin:<plug-in>|<command>") a page may call. Every granted key is
// granted to the windows "main" and "pill" and only to our own (local)
// pages, never to a remote page; nothing else is granted. The program's own
// commands (command_table.h) are not subject to it. Pure; any thread.
//
// The table grants more than the bridge implements (plugin_commands.h):
// a granted key the bridge does not serve is refused as unavailable.

#include <span>
#include <string>
#include <string_view>

namespace tindlewick::shell {

// The 146 granted keys.
std::span<const std::string> granted_plugin_commands();

// True when `window_label` may call `key` from a page of the given kind.
bool plugin_command_allowed(std::string_view key, std::string_view window_label, bool local_page);

// The rejection of a refused call: "{key} not allowed on window {label}".
std::string refusal_text(std::string_view key, std::string_view window_label);

}  // namespace tindlewick::shell
