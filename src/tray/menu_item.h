#pragma once
// One entry of a native menu (the tray's menu, the pill's context menu): an
// item with its id and text, or a separator.

#include <string>

namespace tindlewick::tray {

struct MenuItem {
  std::string id;  // empty for a separator
  std::string text;
  bool separator = false;
  bool operator==(const MenuItem&) const = default;
};

inline MenuItem menu_separator() { return MenuItem{.id = {}, .text = {}, .separator = true}; }

}  // namespace tindlewick::tray
