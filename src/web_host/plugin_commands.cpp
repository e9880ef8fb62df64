/*
 * Answers a page's plug-in command by its string key: the capability check comes first, then the
 * key is compared with the known commands and the work goes to the matching service. Refusals and
 * bad arguments come back as errors in the reply.
 */
#include "web_host/plugin_commands.h"

#include <fmt/format.h>

#include "web_host/app_config.h"
#include "web_host/capabilities.h"

namespace tindlewick::web_host {

PluginCommands::PluginCommands(PluginServices services) : services_(std::move(services)) {}

ipc::Reply PluginCommands::call(std::string_view key, const nlohmann::json& args,
                                std::string_view window_label, bool local_page) {
  using nlohmann::ordered_json;
  if (!plugin_command_allowed(key, window_label, local_page))
    return std::unexpected(TindlewickError::plain(refusal_text(key, window_label)));
  if (key == "plugin:app|version") return ordered_json(services_.app_version);
  if (key == "plugin:autostart|is_enabled") {
    return ordered_json(TW_TRY(services_.autostart.is_enabled()));
  }
  if (key == "plugin:autostart|enable") return ipc::to_reply(services_.autostart.enable());
  if (key == "plugin:autostart|disable") return ipc::to_reply(services_.autostart.disable());
  if (key == "plugin:clipboard-manager|write_text") {
    // Arguments that are no object yield the end iterator, and the tests below run in order, so
    // `it` is read only when it points at a value.
    const auto it = args.is_object() ? args.find("text") : args.end();
    if (!args.is_object() || it == args.end() || !it->is_string())
      return std::unexpected(
          TindlewickError::plain("invalid args `text` for command `write_text`: expected a string"));
    return ipc::to_reply(services_.write_clipboard(it->get<std::string>()));
  }
  if (key == "plugin:process|exit") {
    int code = 0;
    // A missing code, 1.5 or "2" leaves the exit code at 0. The contains test must precede the
    // lookup, since indexing a const object needs an existing key.
    if (args.is_object() && args.contains("code") && args["code"].is_number_integer()) code = args["code"];
    services_.exit_process(code);
    return ordered_json(nullptr);
  }
  if (key == "plugin:event|listen") return ordered_json(next_listener_++);
  if (key == "plugin:event|unlisten") return ordered_json(nullptr);
  if (key == "plugin:window|start_dragging") {
    services_.start_dragging(window_label);
    return ordered_json(nullptr);
  }
  // Reached by a key that the capability check lets through but no branch above handles.
  return std::unexpected(TindlewickError::plain(fmt::format("{} is not available", key)));
}

}  // namespace tindlewick::web_host
