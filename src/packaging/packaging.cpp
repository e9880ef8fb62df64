/*
 * Answers the settings page's packaging commands and starts a sound settings program.
 * packaging_commands binds the functions here to their command names; the two store commands go
 * through run_store_task, which turns exceptions into errors. open_audio_settings tries the listed
 * programs in order and works out one message from the failures.
 */
#include "packaging/packaging.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <exception>

#include "core/json_fields.h"
#include "core/json_read.h"
#include "core/logging.h"

namespace tindlewick::packaging {
namespace {

TW_NAMED_LOGGER(packaging_log, "tindlewick_lib::packaging");

// The blocking work of a store command; a failure of the work itself rejects
// the command with an Io error, as a lost background task would.
template <typename Work>
Result<bool> run_store_task(Work&& work) {
  // Only exceptions derived from std::exception become an Io error; others pass through to the
  // caller.
  try {
    return std::forward<Work>(work)();
  } catch (const std::exception& e) {
    return std::unexpected(TindlewickError::io(e.what()));
  }
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const InstallInfo& info) {
  j = json_fields::write(info, kInstallInfoFields);
}

// With PACKAGED false this yields {"direct", false}.
InstallInfo get_install_info() { return {PACKAGED ? "store" : "direct", false}; }

bool startup_task_enabled() { return false; }

bool apply_store_autostart(bool /*enabled*/) { return false; }

Result<bool> get_store_autostart() {
  return run_store_task([] { return startup_task_enabled(); });
}

Result<bool> set_store_autostart(bool enabled) {
  return run_store_task([enabled] { return apply_store_autostart(enabled); });
}

const std::vector<std::vector<std::string>>& sound_settings_programs() {
  static const std::vector<std::vector<std::string>> programs{
      {"gnome-control-center", "sound"},
      {"pavucontrol"},
  };
  return programs;
}

std::expected<void, std::string> open_audio_settings(ProgramLauncher& launcher) {
  // The launcher reports failures as text only, so a missing program is recognised by comparing
  // messages. PosixLauncher builds its text with the same io_os(...).message(), so the two strings
  // match for ENOENT; a launcher that words it differently would never count as "not installed".
  const std::string not_found = TindlewickError::io_os(ENOENT).message();
  std::string last_failure;
  bool none_installed = true;
  std::vector<std::string> tried;
  for (const auto& argv : sound_settings_programs()) {
    auto started = launcher.start(argv);
    if (started) return {};
    last_failure = std::move(started).error();
    // One other failure settles this for good. If the first program is missing and the second is
    // denied permission, the flag ends false and the reason is the second one's text.
    none_installed = none_installed && last_failure == not_found;
    tried.push_back(argv.front());
  }
  // The user pressed a button and is waiting for a window: say which case
  // this is, there and in the log.
  const std::string reason =
      none_installed
          ? fmt::format("no sound settings program is installed (looked for {})", fmt::join(tried, " and "))
          : last_failure;
  const std::string message = fmt::format("Could not open Sound settings: {}", reason);
  packaging_log().warn("[Settings] {}", message);
  return std::unexpected(message);
}

std::optional<std::string> get_gpu_vendor() { return std::nullopt; }

// The launcher is captured by reference in the open_audio_settings handler. The two commands
// without on_runtime return fixed values and cannot block.
std::vector<ipc::Command> packaging_commands(ProgramLauncher& launcher) {
  std::vector<ipc::Command> commands;
  commands.push_back(ipc::make_command("get_install_info", [] { return get_install_info(); }));
  commands.push_back(
      ipc::on_runtime(ipc::make_command("get_store_autostart", [] { return get_store_autostart(); })));
  commands.push_back(ipc::on_runtime(ipc::make_command(
      "set_store_autostart", [](bool enabled) { return set_store_autostart(enabled); },
      ipc::required("enabled", json_read::read_bool))));
  commands.push_back(ipc::on_runtime(
      ipc::make_command("open_audio_settings", [&launcher] { return open_audio_settings(launcher); })));
  commands.push_back(ipc::make_command("get_gpu_vendor", [] { return get_gpu_vendor(); }));
  return commands;
}

}  // namespace tindlewick::packaging
