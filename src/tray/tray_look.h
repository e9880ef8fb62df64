#pragma once
// What the tray shows, derived each time from the recording flag and the
// waiting update: the icon, the text (the indicator's title, which stands in
// for a tooltip) and the menu. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/menu_item.h"

namespace tindlewick::tray {

enum class TrayIcon { Idle, Recording, UpdateReady };

struct TrayLook {
  TrayIcon icon = TrayIcon::Idle;
  std::string title;
  bool operator==(const TrayLook&) const = default;
};

// Recording wins over a waiting update, which wins over idle. The idle text
// names the hotkey the user has set.
TrayLook tray_look(bool recording, const std::optional<std::string>& ready_version, std::string_view hotkey);

// [update?] show, toggle, quit; the update item only while a version waits.
std::vector<MenuItem> tray_menu(const std::optional<std::string>& ready_version);

}  // namespace tindlewick::tray
