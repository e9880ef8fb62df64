#pragma once
// The IPC commands of the user's own processing modes (list, add, change,
// delete) and of the chosen provider and processing mode. Each mode is a name
// and a system prompt under an identifier made once from the name
// (settings_commands/custom_mode_rules.h). All validation errors are Settings
// errors; a failed save returns its Io error and the change stays in memory.
// Command thread only.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/value_types.h"
#include "settings_commands/command_services.h"

namespace tindlewick::settings_commands {

std::vector<CustomMode> get_custom_modes(const SettingsCommandServices& services);

// Trims and checks the texts, refuses a 101st mode ("Too many custom modes
// (max 100)"), chooses the identifier and appends the mode, all under one
// hold of the settings lock; then saves. Replies the new mode.
Result<CustomMode> add_custom_mode(SettingsCommandServices& services, const std::string& name,
                                   const std::string& system_prompt);

// Changes name and prompt of the mode with this exact identifier; its
// identifier, place and hotkey stay. "Custom mode not found: {id}".
Result<void> update_custom_mode(SettingsCommandServices& services, const std::string& id,
                                const std::string& name, const std::string& system_prompt);

// Removes the mode; an active processing mode of that identifier becomes
// "none"; its mode hotkey is removed from the settings, released from the
// global-shortcut service and from the shortcut table. "Custom mode not
// found: {id}" changes nothing.
Result<void> delete_custom_mode(SettingsCommandServices& services, const std::string& id);

std::string get_active_provider(const SettingsCommandServices& services);
// Stored unchecked.
Result<void> set_active_provider(SettingsCommandServices& services, const std::string& provider);
std::string get_processing_mode(const SettingsCommandServices& services);
// Stored unchecked.
Result<void> set_processing_mode(SettingsCommandServices& services, const std::string& mode);

}  // namespace tindlewick::settings_commands
