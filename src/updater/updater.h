#pragma once
// The updater: the background loop, the rules for when a check runs, the
// beta channel, dismissal, the download with its progress, the verified
// archive held until an install, installs on restart or on quit, the
// post-update notice and the diagnostic feed request. Every status change is
// published as the event "update-status".
//
// The shell builds one UpdaterContext at start-up (after the shared state,
// before the set-up hook) and keeps it for the life of the process; the
// operations below take it the way the commands take their services.
//
// Locks: the slot (AppState::update_slot) and the settings mutex are never
// held together, and neither is held across a network wait, an event, a
// save, a window call or a call into the tray.
//
// Log lines go to "tindlewick_lib::updater", each beginning "[Updater] ".

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/error.h"
#include "core/events.h"
#include "http/client.h"
#include "runtime/task_runner.h"
#include "runtime/timer_service.h"
#include "state/app_state.h"
#include "updater/update_plugin.h"
#include "updater/update_status.h"
#include "updater/updater_service.h"
#include "updater/updater_windows.h"

namespace tindlewick::updater {

// Constants of the schedule.
inline constexpr std::chrono::seconds kFirstCheckDelay{5};
inline constexpr std::chrono::seconds kCheckInterval{kCheckIntervalSecs};
inline constexpr std::chrono::seconds kCheckThrottle{1800};
inline constexpr unsigned kProgressStep = 5;
inline constexpr const char* kChannelHeader = "X-TW-Channel";

struct UpdaterServices {
  // Fields used: update_slot (filled with an empty slot when the context is
  // made), app_settings (beta_updates, dismissed_update_version,
  // last_run_version) and quit_requested.
  state::AppState& state;
  // Writes the whole settings record to settings.json. Called without the
  // settings mutex.
  std::function<Result<void>()> save_settings;
  // "update-status" to every window.
  EventSink& events;
  UpdatePlugin& plugin;
  UpdaterWindows& windows;
  // tray::set_update_indicator: rebuilds the tray menu and tooltip from the
  // status. Called without any updater lock.
  std::function<void()> set_update_indicator;
  // Re-executes the installed application in place. Returns only when that
  // failed, with the reason.
  std::function<std::string()> restart;
  // Ends the process with the code. Never returns in the application.
  std::function<void(int code)> exit;
  // The background loop and the checks that run in a task of their own.
  runtime::TaskRunner& runner;
  runtime::TimerService& timers;
  Clock& clock;
  // The diagnostic feed request only.
  http::Client& http;
  // The running version ("0.6.17").
  std::string current_version;
  // The diagnostic request's address: the feed origin, target and arch.
  std::string feed_origin;
  std::string target = "linux";
  std::string arch;
  // A store-packaged copy never updates itself.
  bool packaged = false;
};

// The longest the diagnostic request may take.
inline constexpr std::chrono::seconds kDebugRequestTimeout{30};

class UpdaterContext {
 public:
  // Puts an empty slot into the state unless one is there.
  explicit UpdaterContext(UpdaterServices services);
  UpdaterServices& services() { return services_; }
  const UpdaterServices& services() const { return services_; }

 private:
  UpdaterServices services_;
};

// Starts the background loop: a first check 5 s from now on the injected
// clock, then one every 6 hours after the previous one ended. Call once, at
// start-up, and only in a copy that is not store-packaged. Any thread.
void start(UpdaterContext& app);

// One check (the throttle, the in-flight guard, the feed, the download) on
// the calling thread; answers the resulting status. Blocking: run it on the
// worker pool.
UpdateStatus check(UpdaterContext& app, bool force);

// A copy of the current status. Any thread.
UpdateStatus status(const UpdaterContext& app);

// Stores `next`, emits "update-status" and, when the ready version changed,
// updates the tray. While an install runs (status "installing") nothing but
// the install changes the status: `next` is dropped, without an event. Any
// thread.
void set_status(UpdaterContext& app, UpdateStatus next);

// Logs the warning and, unless silent, sets the status "error" with it.
// Answers the status as it then is (during an install: "installing").
UpdateStatus settle_error(UpdaterContext& app, bool silent, const std::string& message);

// The plug-in's updater with the before-exit callback (sets quit_requested)
// and, for beta, the channel header.
Result<std::unique_ptr<PluginUpdater>> build_updater(UpdaterContext& app, bool beta);

// Remembers `version` as dismissed, saves, drops a held archive and shows
// "up-to-date". Fails with the save's error. Main loop (IPC) or any thread.
Result<void> dismiss_update(UpdaterContext& app, const std::string& version);

// The version that ran before this one when it differs (once), else nothing.
Result<std::optional<std::string>> take_post_update_notice(UpdaterContext& app);

UpdateCheckInfo get_update_check_info(const UpdaterContext& app);

// Installs the held archive and re-executes the application. Comes back only
// on failure, with the message as a plain error (shown as it is); the windows
// visible before are shown again.
// Blocks until the install is done: from the worker pool, or from the main
// loop for the tray's and the pill's menu items.
Result<void> install_and_restart(UpdaterContext& app);

// The tray's quit: installs a held archive silently, then ends the process
// with code 0 whatever happened. Comes back only when `exit` does (tests).
void install_on_quit(UpdaterContext& app);

// Sets quit_requested.
void begin_update_install(UpdaterContext& app);

// The diagnostic: one GET of this copy's feed address (bounded by
// kDebugRequestTimeout), described line by line. Never fails. Blocking.
std::string debug_update_check(UpdaterContext& app);

// The UpdaterService the settings commands and the shell use: check(force)
// runs updater::check in a task of its own and drops its answer.
class BackgroundChecks final : public UpdaterService {
 public:
  explicit BackgroundChecks(UpdaterContext& app) : app_(&app) {}
  void check(bool force) override;

 private:
  UpdaterContext* app_;
};

}  // namespace tindlewick::updater
