#pragma once
// Registration of the hotkeys the settings name: the main dictation hotkey
// (setting `hotkey`, with a fall-back to the default when the stored text
// cannot be read) and the mode hotkeys (setting `mode_hotkeys`), whose
// shortcut ids are kept in AppState `mode_shortcuts`. What a press or a
// release does is the handler's business (the dictation's triggers).
//
// Threads: any thread but the global-shortcut service's own; start-up runs
// `setup_hotkeys` on the main loop, the two commands run there too.
// Locks: AppState fields are each locked alone, for a copy or a store, except
// `mode_shortcuts`, held for the whole registration of the mode hotkeys so
// that a press waits for the complete table (lock order: `mode_shortcuts`,
// then whatever the global-shortcut service locks inside).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/events.h"
#include "hotkeys/global_shortcut.h"
#include "ipc/command.h"
#include "state/app_state.h"

namespace tindlewick::hotkeys {

// The hotkey used when the stored one cannot be read.
inline constexpr const char* kDefaultHotkey = "Ctrl+Shift+Space";

// What registration uses of the application; references must outlive it.
struct HotkeyServices {
  // Fields used: app_settings (hotkey, mode_hotkeys), hotkey_failure,
  // mode_shortcuts.
  state::AppState& state;
  EventSink& events;
  GlobalShortcuts& shortcuts;
  // Saves the whole settings record (called without the settings lock).
  std::function<Result<void>()> save_settings;
};

// The main hotkey that could not be registered at start-up.
struct RegistrationFailure {
  std::string hotkey;
  std::string error;
};

// Start-up: installs `handler`, registers the main hotkey (falling back to
// the default, saved and reported with `hotkey-registration-failed`, when
// the stored text cannot be read) and the mode hotkeys. A main hotkey held
// elsewhere is logged, reported with `hotkey-registration-failed`, kept in
// `hotkey_failure` and returned; start-up goes on without it. Fails only
// when the service cannot be installed (Hotkey error).
Result<std::optional<RegistrationFailure>> setup_hotkeys(HotkeyServices& services, ShortcutHandler handler);

// The IPC commands `register_hotkeys` and `unregister_hotkeys`: the main
// hotkey of the settings and every mode hotkey. Hotkey errors.
Result<void> register_hotkeys(HotkeyServices& services);
Result<void> unregister_hotkeys(HotkeyServices& services);

// Registers every mode hotkey of the settings and rebuilds `mode_shortcuts`;
// failures are only logged.
void register_mode_hotkeys(HotkeyServices& services);

// `register_hotkeys` and `unregister_hotkeys` (no arguments; quick, on the
// main loop), bound to `services`, which must outlive them. Each resolves
// with null or rejects with the error's display text.
std::vector<ipc::Command> hotkey_commands(HotkeyServices& services);

}  // namespace tindlewick::hotkeys
