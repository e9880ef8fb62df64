#pragma once
// The web host's plug-in commands that our pages call, behind the capability
// table (capabilities.h), which grants exactly these:
//   plugin:app|version                 -> the version ("0.6.17")
//   plugin:autostart|is_enabled        -> bool
//   plugin:autostart|enable / disable  -> null
//   plugin:clipboard-manager|write_text {text} -> null
//   plugin:process|exit {code?}        -> null (the process then exits)
//   plugin:event|listen {event}        -> a listener id (the page keeps its
//                                         handlers; every event reaches
//                                         every page)
//   plugin:event|unlisten {eventId}    -> null
//   plugin:window|start_dragging       -> null (moves the calling window
//                                         with the held pointer, web_shell.h)
// A refused key rejects with capabilities.h's refusal text. Main loop only.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ipc/reply.h"
#include "web_host/desktop_entry.h"

namespace tindlewick::web_host {

struct PluginServices {
  // What plugin:app|version answers (the program's configured version).
  std::string app_version;
  Autostart& autostart;
  // Puts text on the clipboard; fails with the error the page is shown.
  std::function<Result<void>(const std::string&)> write_clipboard;
  // Ends the process with the code (through the main loop).
  std::function<void(int)> exit_process;
  // Starts moving the window with this label with the pointer
  // (WebShell::start_dragging).
  std::function<void(std::string_view)> start_dragging;
};

class PluginCommands {
 public:
  explicit PluginCommands(PluginServices services);
  ipc::Reply call(std::string_view key, const nlohmann::json& args, std::string_view window_label,
                  bool local_page);

 private:
  PluginServices services_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace tindlewick::web_host
