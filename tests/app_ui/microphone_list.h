#pragma once
// The microphone drop-downs of the real program as a screen reader reads
// them, and a session whose only input is ALSA's default route: the program
// then lists that route as the one device, "System default", marked as the
// system's default input.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/desktop/app_ui.h"

namespace tindlewick::app_ui {

// How both drop-downs name the one entry for the system default in such a
// session.
inline constexpr const char* kDefaultRouteEntry = "Default — System default";

// Writes the program's ALSA configuration (its home's .asoundrc) before its
// start: the default route reads silence and nothing else can record.
inline void write_default_route_only(test_support::desktop::AppUi& app) {
  // <home>/data/com.tindlewick.app
  const auto home = app.process().data_dir().parent_path().parent_path();
  std::ofstream(home / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n"
                                       "  file \"/dev/null\"\n  infile \"/dev/zero\"\n  format \"raw\"\n}\n";
}

// The entries of the drop-down named `name` in a tree as UiDriver::dump
// writes it (one node a line, "role: 'name' [text]", two spaces of indent a
// level): the names of the items below that node, in order.
inline std::vector<std::string> drop_down_entries(const std::string& dump, std::string_view name) {
  const std::string node = "combo box: '" + std::string(name) + "'";
  std::vector<std::string> entries;
  std::size_t depth = std::string::npos;
  std::size_t at = 0;
  while (at < dump.size()) {
    const auto end = std::min(dump.find('\n', at), dump.size());
    const std::string_view line(dump.data() + at, end - at);
    at = end + 1;
    const auto indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) continue;
    const std::string_view rest = line.substr(indent);
    if (depth == std::string::npos) {
      if (rest.starts_with(node)) depth = indent;
      continue;
    }
    if (indent <= depth) break;
    for (const std::string_view role : {"menu item: '", "list item: '", "option: '"}) {
      if (!rest.starts_with(role)) continue;
      const auto text = rest.substr(role.size());
      entries.emplace_back(text.substr(0, text.find('\'')));
    }
  }
  return entries;
}

}  // namespace tindlewick::app_ui
