/*
 * Answers plug-in permission questions from one constant table, whose two flags stand for the main
 * window and the pill. A command without a row is refused, so a new plug-in call needs a row here
 * first.
 */
#include "web_host/capabilities.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tindlewick::web_host {
namespace {

constexpr std::array<PluginGrant, 9> kGrants{{
    {"plugin:app|version", true, false},
    {"plugin:autostart|is_enabled", true, false},
    {"plugin:autostart|enable", true, false},
    {"plugin:autostart|disable", true, false},
    {"plugin:clipboard-manager|write_text", true, false},
    {"plugin:process|exit", true, false},
    {"plugin:event|listen", true, true},
    {"plugin:event|unlisten", true, true},
    {"plugin:window|start_dragging", true, true},
}};

}  // namespace

std::span<const PluginGrant> granted_plugin_commands() { return kGrants; }

bool plugin_command_allowed(std::string_view key, std::string_view window_label, bool local_page) {
  if (!local_page) return false;
  const auto it = std::ranges::find(kGrants, key, &PluginGrant::key);
  if (it == kGrants.end()) return false;
  // Labels are compared exactly, so a window with any other label gets nothing, even for a key
  // granted to both.
  return (window_label == "main" && it->main) || (window_label == "pill" && it->pill);
}

std::string refusal_text(std::string_view key, std::string_view window_label) {
  return fmt::format("{} not allowed on window {}", key, window_label);
}

}  // namespace tindlewick::web_host
