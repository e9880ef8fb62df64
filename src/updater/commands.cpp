/*
 * Builds the table that ties each updater command name to a call on one UpdaterContext, reading
 * arguments from JSON where a command takes one. The three that the header assigns to the worker
 * pool are wrapped in on_runtime; the rest are registered plain.
 */
#include "updater/commands.h"

#include "core/json_read.h"

namespace tindlewick::updater {

std::vector<ipc::Command> updater_commands(UpdaterContext& app) {
  using ipc::make_command;
  using ipc::on_runtime;
  using ipc::required;
  // Copied into each handler, so all act on the caller's one context.
  auto* a = &app;
  std::vector<ipc::Command> c;
  c.push_back(make_command("get_update_status", [a] { return status(*a); }));
  c.push_back(make_command("get_update_check_info", [a] { return get_update_check_info(*a); }));
  c.push_back(make_command(
      "dismiss_update", [a](std::string version) { return dismiss_update(*a, version); },
      required("version", [](const nlohmann::json& v) { return json_read::read_string(v); })));
  c.push_back(make_command("take_post_update_notice", [a] { return take_post_update_notice(*a); }));
  // The body returns no value, which is why this command answers null.
  c.push_back(make_command("begin_update_install", [a] { begin_update_install(*a); }));
  c.push_back(on_runtime(make_command(
      "check_for_updates", [a](bool force) { return check(*a, force); },
      required("force", [](const nlohmann::json& v) { return json_read::read_bool(v); }))));
  c.push_back(on_runtime(make_command("install_update", [a] { return install_and_restart(*a); })));
  c.push_back(on_runtime(make_command("debug_update_check", [a] { return debug_update_check(*a); })));
  return c;
}

}  // namespace tindlewick::updater
