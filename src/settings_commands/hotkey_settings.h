#pragma once
// The IPC commands of the main dictation hotkey and the per-mode hotkeys.
// Every change is made on the global-shortcut service first and stored only
// when the service took it, so the settings never name a combination the
// system refused; a refused change leaves the previous binding in force. A
// change whose save fails is rolled back as a whole (binding and in-memory
// setting) before the save's error is returned, so what the settings window
// shows after a rejection is what is in force.
//
// Hotkeys are compared by shortcut id, never by text. Command thread only;
// the settings and the shortcut-table locks are taken one after the other and
// never held while the service is called.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include "core/error.h"
#include "hotkeys/hotkey_text.h"
#include "settings_commands/command_services.h"

namespace tindlewick::settings_commands {

std::string get_hotkey(const SettingsCommandServices& services);

// Hotkey errors: "Invalid hotkey '{new}': {debug}", "Invalid old hotkey
// '{old}': {debug}", "Failed to register '{new}': {service error}" followed
// by ". Old hotkey restored." when the old one was registered again. On
// success `hotkey_changed` is called, and a recorded start-up failure is
// cleared and reported to telemetry ("hotkey_registration_recovered").
Result<void> set_hotkey(SettingsCommandServices& services, const std::string& hotkey);

// True when this application holds the combination or a trial registration
// (undone at once) succeeds; false when the system refuses it. An unreadable
// text fails with the parse error's debug form alone (no error-type prefix).
std::expected<bool, std::string> probe_hotkey(SettingsCommandServices& services, const std::string& hotkey);

// The main hotkey text that failed to register at start-up, if any.
std::optional<std::string> get_hotkey_failure(const SettingsCommandServices& services);

std::map<std::string, std::string> get_mode_hotkeys(const SettingsCommandServices& services);

// Releases `combination` (its registration and its table entry) when the
// table gives it to `mode_id`, and reports whether it did. A settings file may
// give two modes one combination; the other mode's live binding is left alone.
bool release_mode_binding(SettingsCommandServices& services, const hotkeys::Combination& combination,
                          const std::string& mode_id);

// Binds (a text, even an empty one) or clears (nothing) the hotkey of a
// processing mode. Refuses mode "none" (Settings error), unreadable texts,
// the main hotkey's combination, another mode's combination, and a
// combination the service refuses (the previous binding is then restored).
Result<void> set_mode_hotkey(SettingsCommandServices& services, const std::string& mode_id,
                             const std::optional<std::string>& hotkey);

}  // namespace tindlewick::settings_commands
