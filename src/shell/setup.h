#pragma once
// The set-up hook: the application's start-up sequence, run once on the main
// loop when the main window exists. In this order:
//   1 tray (an error stops start-up)      11 GPU crash recovery
//   2 updater loop (not when packaged)    12 GPU re-probe (once)
//   3 settings from disk                  13 legacy model migration
//   4 machine identifier                  14 active model choice
//   5 install identifier                  15 migration failure notice
//   6 account token from the keyring      16 engine preload
//   7 claim links present at launch       17 hotkeys (an error stops start-up),
//   8 later links: they arrive by a          then the tray names the hotkey
//                                         18 pill window
//     second launch on Linux, so there    19 main window close handler
//     is nothing to subscribe to          20 "--silent" hides the main window
//   9 "app_launch" telemetry step
//  10 system capabilities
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
#include "shell/system_caps.h"
#include "shell/web_shell.h"
#include "state/app_state.h"
#include "telemetry/steps.h"
#include "whisper/models.h"

namespace tindlewick::shell {

struct SetupServices {
  state::AppState& state;
  EventSink& events;
  // The launch steps; both carry the identity read once the set-up filled it.
  telemetry::Steps steps;
  WindowHost& windows;
  // The process's arguments, program path first.
  std::vector<std::string> args;
  bool packaged = false;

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
  std::function<SystemCapabilities()> query_capabilities;
  Result<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> gpu_sentinel;
  std::function<whisper::models::MigrationCounts()> migrate_models;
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

// Runs the sequence; an error is the tray's or the hotkeys' and stops it.
Result<void> run_setup(SetupServices& services);

// The line logged when start-up is done: "[Setup] Start-up done {ms} ms
// after entering main" and "(hotkeys registered)", or "(hotkey {text} not
// registered)" with the main hotkey that failed.
std::string startup_done_line(std::chrono::milliseconds since_main,
                              const std::optional<std::string>& hotkey_failure);

// True when some argument equals "--silent" exactly.
bool has_silent_flag(const std::vector<std::string>& args);

// The arguments that are claim links of our scheme ("tindlewick://...").
std::vector<std::string> launch_links(const std::vector<std::string>& args);

}  // namespace tindlewick::shell
