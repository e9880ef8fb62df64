#pragma once
// The IPC commands of the list and free-text settings: dictionary rules,
// vocabulary, per-application paste overrides, the dictation language with
// its recent list, and the chosen microphone. Setters follow the pattern of
// settings_commands/plain_settings.h; a refused list changes nothing, the
// engine cache included. Command thread only.

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/value_types.h"
#include "settings_commands/command_services.h"

namespace tindlewick::settings_commands {

std::vector<DictionaryReplacement> get_dictionary_replacements(const SettingsCommandServices& services);
// Checked by validate_replacements (list_rules.h), then stored as sent.
Result<void> set_dictionary_replacements(SettingsCommandServices& services,
                                         std::vector<DictionaryReplacement> replacements);

std::vector<std::string> get_dictionary_vocabulary(const SettingsCommandServices& services);
// Checked by validate_vocabulary, stored as sent; every accepted call also
// invalidates the Whisper engine (its prompt holds the vocabulary).
Result<void> set_dictionary_vocabulary(SettingsCommandServices& services,
                                       std::vector<std::string> vocabulary);

std::vector<PasteOverride> get_paste_overrides(const SettingsCommandServices& services);
// Stores the normalised list (normalise_paste_overrides); never refused for
// its content.
Result<void> set_paste_overrides(SettingsCommandServices& services,
                                 const std::vector<PasteOverride>& overrides);

std::string get_language(const SettingsCommandServices& services);
std::vector<std::string> get_recent_languages(const SettingsCommandServices& services);
// Stores the code unchecked and moves it to the front of the recent list.
// For any code but exactly "en", an English-only Whisper model is switched to
// a multilingual one present on disk; a failed switch is only logged.
Result<void> set_language(SettingsCommandServices& services, const std::string& language);

// The microphone's name, or nothing for the system default.
std::optional<std::string> get_selected_audio_device(const SettingsCommandServices& services);
Result<void> set_selected_audio_device(SettingsCommandServices& services,
                                       std::optional<std::string> device_name);

}  // namespace tindlewick::settings_commands
