#pragma once
// Everything the settings commands use of the running application, handed in
// by the shell (fields of the shared state and the services around them), so
// that tests can run every command on fakes and a temporary folder.
//
// Lock order and rules: the settings mutex is held only to copy or replace
// values and is released before every save, event, engine call and call
// into the global-shortcut service; the hotkey-failure and mode-shortcut
// mutexes are each taken alone, never together with the settings mutex.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/error.h"
#include "core/events.h"
#include "hotkeys/global_shortcut.h"
#include "settings/app_settings.h"
#include "settings/commands/engine_controls.h"
#include "telemetry/telemetry.h"
#include "updater/updater_service.h"

namespace tindlewick::settings {

// A field of the shared state together with the mutex that guards it alone.
template <typename T>
struct Guarded {
  std::mutex& mutex;
  T& value;

  T copy() const {
    std::lock_guard lock(mutex);
    return value;
  }
};

struct SettingsCommandServices {
  // AppState `app_settings`.
  Guarded<AppSettings> settings;
  // Writes the whole record to settings.json (settings::save_settings_to_disk
  // bound to the application's folder). Called without the settings mutex.
  std::function<Result<void>()> save_settings;
  // To every window; emitting never fails.
  EventSink& events;
  // AppState `voice_enabled`: false makes hotkey presses do nothing. Not saved.
  std::atomic<bool>& voice_enabled;
  EngineControls& engines;
  updater::UpdaterService& updater;

  // Hotkeys.
  hotkeys::GlobalShortcuts& shortcuts;
  // AppState `hotkey_failure`: the main hotkey text that failed to register
  // at start-up.
  Guarded<std::optional<std::string>> hotkey_failure;
  // AppState `mode_shortcuts`: registered shortcut id -> processing-mode id.
  Guarded<std::map<hotkeys::ShortcutId, std::string>> mode_shortcuts;

  // Telemetry of a recovered hotkey.
  telemetry::StepReporter& telemetry;
  // Copies machine id, user token, install id (each under its own lock) and
  // the ephemeral flag.
  std::function<telemetry::TelemetryIdentity()> telemetry_identity;
  Clock& clock;
  // The process id in session ids.
  unsigned long process_id = 0;
};

}  // namespace tindlewick::settings
