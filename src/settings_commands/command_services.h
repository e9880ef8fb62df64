#pragma once
// Everything the settings commands use of the running application: the
// shared state and the services around it, handed in by the shell, so that
// tests can run every command on fakes and a temporary folder.
//
// Lock rules: the settings mutex is held only to copy or replace values and
// is released before every save, event, engine call and call into the
// global-shortcut service; `hotkey_failure` and `mode_shortcuts` are each
// locked alone, never together with the settings mutex.

#include <functional>

#include "core/error.h"
#include "core/events.h"
#include "hotkeys/global_shortcut.h"
#include "settings_commands/engine_controls.h"
#include "state/app_state.h"
#include "telemetry/steps.h"
#include "updater/updater_service.h"

namespace tindlewick::settings_commands {

struct SettingsCommandServices {
  // Fields used: app_settings, voice_enabled, hotkey_failure, mode_shortcuts;
  // the telemetry identity is read through `steps`.
  state::AppState& state;
  // Writes the whole record to settings.json (settings::save_settings_to_disk
  // on the state's settings). Called without the settings mutex.
  std::function<Result<void>()> save_settings;
  // To every window; emitting never fails.
  EventSink& events;
  EngineControls& engines;
  updater::UpdaterService& updater;
  hotkeys::GlobalShortcuts& shortcuts;
  // The steps of the hotkey's recovery; the identity is the state's at the
  // report.
  telemetry::Steps steps;
  // Called after the main hotkey changed (in force and saved), without any
  // lock held, so that what names it (the tray's idle title) follows. Must
  // not block.
  std::function<void()> hotkey_changed = {};
};

}  // namespace tindlewick::settings_commands
