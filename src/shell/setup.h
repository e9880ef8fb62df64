#pragma once
// The set-up hook: the application's start-up sequence, run once on the main
// thread once the X display is open, before the main loop runs. The global
// hotkeys come as early as they can: they need only the settings (and the
// identifiers, which a failed hotkey's telemetry names); the windows (and
// WebKit with them) come right after, then everything a user cannot tell
// apart from having come before the hotkeys. In this order:
//    1 settings from disk                  11 "app_launch" telemetry step
//    2 machine identifier                  12 system capabilities
//    3 install identifier                  13 GPU crash recovery
//    4 hotkeys (an error stops start-up),  14 GPU re-probe (once)
//      then `hotkeys_registered`           15 legacy model migration
//    5 the windows: the main window,       16 active model choice
//      hidden with "--silent" (an error    17 migration failure notice
//      stops start-up)                     18 engine preload
//    6 tray (an error stops start-up),     19 pill window
//      then the tray names the hotkey      20 main window close handler
//    7 updater loop (not when packaged)    21 "--silent" hides the main
//    8 account token from the keyring         window
//    9 claim links present at launch
//   10 later links: they arrive by a second launch on Linux, so there is
//      nothing to subscribe to
// Every other failure is logged and start-up goes on. Each step is one
// function of SetupServices, so a test runs the sequence on fakes.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "install_id/install_id.h"
#include "state/app_state.h"
#include "telemetry/steps.h"
#include "web_host/system_caps.h"
#include "web_host/web_shell.h"
#include "whisper/models.h"

namespace tindlewick::shell {

struct SetupServices {
  state::AppState& state;
  EventSink& events;
  // The launch steps; both carry the identity read once the set-up filled it.
  telemetry::Steps steps;
  web_host::WindowHost& windows;
  // The process's arguments, program path first.
  std::vector<std::string> args;
  bool packaged = false;

  // Told once the hotkeys are in force (the start-up figures).
  std::function<void()> hotkeys_registered;
  // Makes the windows (the main window shown unless "--silent" was given);
  // `windows` answers for them from then on.
  std::function<Result<void>()> open_windows;
  std::function<Result<void>()> create_tray;
  std::function<void()> start_updater;
  std::function<void()> load_settings;
  std::function<Result<void>()> save_settings;
  std::function<std::optional<std::string>()> machine_id;
  std::function<install_id::InstallId()> install_id;
  // The keyring's "user_token"; none when absent or unreadable.
  std::function<std::optional<std::string>()> stored_user_token;
  // A claim link this launch was started with: the claim handler takes it.
  std::function<void(const std::string& link)> claim_launch_link;
  // CPU, memory and microphones; recording_mode is filled here.
  std::function<web_host::SystemCapabilities()> query_capabilities;
  Result<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> gpu_sentinel;
  std::function<whisper::models::MigrationCounts()> migrate_models;
  // Hands the removal of the partial model files that downloads of an
  // earlier run left (both engine kinds) to a worker; returns at once.
  std::function<void()> remove_partial_downloads;
  std::function<void()> auto_load_model;
  std::function<bool()> has_any_local_model;
  std::function<void()> preload_engine;
  std::function<Result<void>()> setup_hotkeys;
  // The hotkey now in settings and in force is shown where the user sees it
  // (the tray's idle title, made before the settings were loaded).
  std::function<void()> show_hotkey;
  std::function<Result<void>()> create_pill;
  // The main window's close request: true lets it close.
  std::function<bool()> on_main_window_close;
};

// Runs the sequence; an error is the hotkeys', the windows' or the tray's
// and stops it.
Result<void> run_setup(SetupServices& services);

// The line logged when start-up is done: "[Setup] Start-up done {ms} ms
// after entering main" and "(hotkeys registered)", or "(hotkey {text} not
// registered)" with the main hotkey that failed.
std::string startup_done_line(std::chrono::milliseconds since_main,
                              const std::optional<std::string>& hotkey_failure);

// The line logged when the hotkeys are in force, the figure start-up is
// judged by: "[Setup] Hotkeys registered {ms} ms after entering main", or
// "[Setup] Hotkeys set up {ms} ms after entering main (hotkey {text} not
// registered)".
std::string hotkeys_registered_line(std::chrono::milliseconds since_main,
                                    const std::optional<std::string>& hotkey_failure);

// True when some argument equals "--silent" exactly.
bool has_silent_flag(const std::vector<std::string>& args);

// The arguments that are claim links of our scheme ("tindlewick://...").
std::vector<std::string> launch_links(const std::vector<std::string>& args);

}  // namespace tindlewick::shell
