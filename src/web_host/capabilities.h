#pragma once
// The capability table: which of the web host's plug-in commands
// ("plugin:<plug-in>|<command>") a page may call. Only the commands our pages
// use are granted, and only to our own (local) pages, never to a remote one:
//
//   plugin:app|version, plugin:autostart|is_enabled / enable / disable,
//   plugin:clipboard-manager|write_text, plugin:process|exit   main only
//   plugin:event|listen / unlisten, plugin:window|start_dragging
//                                                             main and pill
//
// Everything else (another plug-in's commands, restarting the process, the
// file system, opening URLs, devtools) is refused with a text naming the
// command. The program's own commands (command_table.h) are not subject to
// it. Pure; any thread.

#include <span>
#include <string>
#include <string_view>

namespace tindlewick::web_host {

struct PluginGrant {
  std::string_view key;
  bool main = false;
  bool pill = false;
};

// The granted keys with their windows.
std::span<const PluginGrant> granted_plugin_commands();

// True when `window_label` may call `key` from a page of the given kind.
bool plugin_command_allowed(std::string_view key, std::string_view window_label, bool local_page);

// The rejection of a refused call: "{key} not allowed on window {label}".
std::string refusal_text(std::string_view key, std::string_view window_label);

}  // namespace tindlewick::web_host
