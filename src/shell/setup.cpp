/*
 * Runs the start-up steps in a fixed order through the functions in SetupServices, and holds the
 * small helpers that read the arguments and word the timing lines. Early steps fill the shared
 * state that later ones read: settings first, then the identifiers and the account token, which
 * are in place before the launch telemetry takes its identity. An error from the hotkeys, windows
 * or tray returns at once, so no later step runs.
 */
#include "shell/setup.h"

#include <fmt/format.h>

#include "core/logging.h"
#include "shell/gpu_recovery.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

}  // namespace

// With 412 ms and a failed "Ctrl+Space" the line ends "412 ms after entering main (hotkey
// Ctrl+Space not registered)".
std::string startup_done_line(std::chrono::milliseconds since_main,
                              const std::optional<std::string>& hotkey_failure) {
  return fmt::format("[Setup] Start-up done {} ms after entering main ({})", since_main.count(),
                     hotkey_failure ? fmt::format("hotkey {} not registered", *hotkey_failure)
                                    : std::string("hotkeys registered"));
}

std::string hotkeys_registered_line(std::chrono::milliseconds since_main,
                                    const std::optional<std::string>& hotkey_failure) {
  if (hotkey_failure)
    return fmt::format("[Setup] Hotkeys set up {} ms after entering main (hotkey {} not registered)",
                       since_main.count(), *hotkey_failure);
  return fmt::format("[Setup] Hotkeys registered {} ms after entering main", since_main.count());
}

// Looks at every argument, the program path included, and wants the whole text to match:
// "--silent=1" does not count.
bool has_silent_flag(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg == "--silent") return true;
  return false;
}

std::vector<std::string> launch_links(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  // Starts at 1 to pass over the program path; an empty list gives no links. The scheme must match
  // in lower case, at the very start of the argument.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].starts_with("tindlewick://")) links.push_back(args[i]);
  return links;
}

Result<void> run_setup(SetupServices& s) {
  // 1. Settings.
  s.load_settings();
  // 2. Machine identifier.
  s.state.machine_id.set(s.machine_id());
  // 3. Install identifier.
  const auto install = s.install_id();
  // An ephemeral identifier is still used for this run; only the flag stored next tells it apart.
  if (install.ephemeral) log().warn("[Setup] install_id is ephemeral (disk-write failed)");
  s.state.install_id_ephemeral.store(install.ephemeral);
  s.state.install_id.set(install.id);
  // 4. Hotkeys.
  if (auto hotkeys = s.setup_hotkeys(); !hotkeys) return hotkeys;
  // Reached only when setup_hotkeys returned no error, and before the windows are made, so their
  // cost stays out of the hotkey figure.
  s.hotkeys_registered();
  // 5. Windows.
  if (auto windows = s.open_windows(); !windows) return windows;
  // 6. Tray.
  if (auto tray = s.create_tray(); !tray) return tray;
  // Has to follow create_tray, as the tray's title is what shows the hotkey.
  s.show_hotkey();
  // 7. Updater.
  if (!s.packaged) s.start_updater();
  // 8. Account token.
  if (auto token = s.stored_user_token()) {
    log().info("[Setup] Restored user_token from keyring");
    s.state.user_token.set(std::move(token));
  }
  // 9. Links present at launch.
  for (const auto& link : launch_links(s.args)) s.claim_launch_link(link);
  // 11. Launch step.
  const std::string session = s.steps.new_session_id();
  // Read once, after steps 2, 3 and 8 have set what they could, and shared by both telemetry steps
  // below.
  const auto identity = s.steps.identity();
  s.steps.log(session, "app_launch", "completed",
              fmt::format("install_source={}", s.packaged ? "store" : "direct"), identity);
  // 12. System capabilities.
  auto caps = s.query_capabilities();
  // Filled in before the fingerprint is taken, so the fingerprint and the logged details come from
  // the same completed values.
  caps.recording_mode = s.state.app_settings.with([](auto& a) { return a.recording_mode; });
  if (web_host::store_fingerprint_if_changed(s.data_dir, web_host::fingerprint_line(caps)))
    s.steps.log(session, "system_capabilities", "captured", web_host::capabilities_details(caps), identity);
  // 13, 14. GPU crash recovery and the one-time re-probe.
  recover_from_gpu_crash(s.state, s.gpu_sentinel, s.save_settings);
  reprobe_gpu_once(s.state, s.events, s.save_settings);
  // 15. Legacy models.
  const auto migration = s.migrate_models();
  // The two counts are handled apart: with 2 migrated and 1 failed, the 2 are logged here, while
  // the notice in step 17 goes out only if no local model is found either.
  if (migration.migrated > 0) log().info("[Setup] Migrated {} model(s) from legacy path", migration.migrated);
  // Partial downloads left by an earlier run (a Quit during a download).
  s.remove_partial_downloads();
  // 16. Active model.
  s.auto_load_model();
  // 17. Migration failure notice.
  if (migration.failed > 0 && !s.has_any_local_model())
    s.events.emit(
        "model-migration-failed",
        fmt::format("Failed to migrate {} model(s) from the old location. Please re-download a model.",
                    migration.failed));
  // 18. Engine preload.
  s.preload_engine();
  // 19. Pill.
  if (auto pill = s.create_pill(); !pill)
    log().error("Failed to create pill window: {}", pill.error().to_string());
  // 20. Main window close handler.
  if (s.windows.has_window("main")) s.windows.on_close_request("main", s.on_main_window_close);
  // 21. Launch argument.
  if (has_silent_flag(s.args) && s.windows.has_window("main")) s.windows.hide("main");
  // Success does not promise a pill: its failure in step 19 is only logged.
  return {};
}

}  // namespace tindlewick::shell
