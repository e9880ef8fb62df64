#pragma once
// The tray as a tray host sees it, over the session bus: the items the
// StatusNotifierWatcher holds, an item's properties and its dbusmenu. Each
// call opens a private bus connection and blocks, so call it off the main
// loop that serves the item (see tray_host_test.cpp).

#include <optional>
#include <string>
#include <vector>

namespace tindlewick::tray::sni {

// The watcher's RegisteredStatusNotifierItems; empty when there is no watcher.
std::vector<std::string> registered_items();

struct ItemAddress {
  std::string bus_name;
  std::string path;
};
// Splits "<bus name>/<path>"; for a bare bus name, finds the object that
// implements the item through introspection. Blocks.
ItemAddress parse_item(const std::string& registered);

struct Item {
  std::string id, title, status, icon_name, icon_theme_path, menu_path;
};
std::optional<Item> item(const ItemAddress& address);

struct MenuEntry {
  int id;
  std::string label;
  std::string type;  // "standard" or "separator"
};
// The top-level entries of the item's menu, in order.
std::vector<MenuEntry> menu(const ItemAddress& address, const std::string& menu_path);
// What a tray host sends when the user clicks an entry.
bool click(const ItemAddress& address, const std::string& menu_path, int id);
// What a tray host sends for a click on the icon at (x, y) on the screen:
// `method` "Activate" (the primary click) or "SecondaryActivate" (the
// middle click). False when the item refuses the call.
bool activate(const ItemAddress& address, const char* method, int x, int y);

}  // namespace tindlewick::tray::sni
