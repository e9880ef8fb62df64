/*
 * Turns the recording flag, waiting version and hotkey into the tray's icon, title and menu,
 * keeping no state between calls.
 */
#include "tray/tray_look.h"

#include <fmt/format.h>

namespace tindlewick::tray {

TrayLook tray_look(bool recording, const std::optional<std::string>& ready_version, std::string_view hotkey) {
  if (recording) return {TrayIcon::Recording, "Tindlewick — recording…"};
  if (ready_version)
    return {TrayIcon::UpdateReady,
            fmt::format("Tindlewick — v{} downloaded. Restart to update.", *ready_version)};
  return {TrayIcon::Idle, fmt::format("Tindlewick - {} to record", hotkey)};
}

std::vector<MenuItem> tray_menu(const std::optional<std::string>& ready_version) {
  std::vector<MenuItem> items;
  // With version "1.2.0" the menu opens with "Restart to update (v1.2.0)".
  if (ready_version) items.push_back({"update", fmt::format("Restart to update (v{})", *ready_version)});
  // The AppIndicator host looks for the id "show" to choose the middle click's target.
  items.push_back({"show", "Show Tindlewick"});
  items.push_back({"toggle", "Start / Stop Recording"});
  items.push_back({"quit", "Quit Tindlewick"});
  return items;
}

}  // namespace tindlewick::tray
