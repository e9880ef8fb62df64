#include "shell/shell_commands.h"

#include "core/json_read.h"

namespace tindlewick::shell {

std::vector<ipc::Command> shell_commands(const state::AppState& state, UpdaterCommands& updater) {
  using ipc::make_command;
  using ipc::on_runtime;
  using ipc::required;
  using nlohmann::json;
  auto text = [](const json& v) { return json_read::read_string(v); };
  auto flag = [](const json& v) { return json_read::read_bool(v); };
  std::vector<ipc::Command> c;
  c.push_back(make_command("get_update_status", [&updater] { return updater.get_update_status(); }));
  c.push_back(make_command("get_update_check_info", [&updater] { return updater.get_update_check_info(); }));
  c.push_back(make_command(
      "dismiss_update", [&updater](std::string version) { return updater.dismiss_update(version); },
      required("version", text)));
  c.push_back(
      make_command("take_post_update_notice", [&updater] { return updater.take_post_update_notice(); }));
  c.push_back(make_command("begin_update_install", [&updater] { return updater.begin_update_install(); }));
  c.push_back(on_runtime(make_command(
      "check_for_updates", [&updater](bool force) { return updater.check_for_updates(force); },
      required("force", flag))));
  c.push_back(on_runtime(make_command("install_update", [&updater] { return updater.install_update(); })));
  c.push_back(
      on_runtime(make_command("debug_update_check", [&updater] { return updater.debug_update_check(); })));

  c.push_back(make_command("get_gpu_crash_recovery", [&state] { return state.gpu_auto_disabled.load(); }));
  return c;
}

}  // namespace tindlewick::shell
