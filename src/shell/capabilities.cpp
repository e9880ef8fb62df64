/*
 * Decides whether a page may call a plug-in command by looking the command's key up in a sorted
 * list of strings. The list is flattened from a table of plug-ins and their commands on first use,
 * then only read, so the lookups need no lock. The check passes only when the page, the window and
 * the key all qualify. The refusal text is formatting alone and decides nothing, so a caller must
 * run the check itself first.
 */
#include "shell/capabilities.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace tindlewick::shell {
namespace {

struct PluginGrant {
  // Both this name and the commands point at string literals, so the pointers stay valid after the
  // table is gone.
  const char* plugin;
  std::vector<const char*> commands;
};

// Joins each plug-in with each of its commands: the row "process" with "exit" and "restart" gives
// "plugin:process|exit" and "plugin:process|restart".
std::vector<std::string> build_keys() {
  const std::vector<PluginGrant> grants = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
        "shell_version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"clipboard-manager", {"read_text", "write_text"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "write_text_file", "scope-app-index", "scope-app-recursive"}},
      {"global-shortcut", {"register", "unregister"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
      {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "show",
        "start_dragging",
        "theme",
        "title"}},
  };
  std::vector<std::string> keys;
  for (const auto& grant : grants)
    for (const char* command : grant.commands)
      keys.push_back(fmt::format("plugin:{}|{}", grant.plugin, command));
  // The binary search in plugin_command_allowed needs this order and could miss granted keys
  // without it. The table is not sorted itself: under "fs", "scope-app-index" comes after
  // "write_text_file".
  std::ranges::sort(keys);
  return keys;
}

const std::vector<std::string>& keys() {
  // Built by the first caller; the language makes other threads wait until it is complete. Since
  // it is never changed afterwards, spans over it stay valid.
  static const std::vector<std::string> k = build_keys();
  return k;
}

// The window patterns of every entry.
constexpr std::array<std::string_view, 2> kWindows{"main", "pill"};

}  // namespace

std::span<const std::string> granted_plugin_commands() { return keys(); }

// Labels and keys must match exactly, including case. A local page in "main" may call
// "plugin:shell|open"; the same call from a window labelled "other" stops at the label check.
bool plugin_command_allowed(std::string_view key, std::string_view window_label, bool local_page) {
  if (!local_page) return false;
  if (std::ranges::find(kWindows, window_label) == kWindows.end()) return false;
  // The transparent comparison sets the view directly against the stored strings, so no temporary
  // string is made for a lookup.
  return std::ranges::binary_search(keys(), key, std::less<>{});
}

std::string refusal_text(std::string_view key, std::string_view window_label) {
  return fmt::format("{} not allowed on window {}", key, window_label);
}

}  // namespace tindlewick::shell
