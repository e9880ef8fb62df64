/*
 * Reads and changes the custom modes, the active provider and the active processing mode in the
 * shared settings record. A change is made in memory under the settings mutex, which is released
 * before save_settings runs, because saving locks the same mutex to copy the record. When the save
 * fails, the caller gets the error but the change stays in memory, and the success line is not
 * logged.
 */
#include "settings_commands/custom_modes.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "hotkeys/hotkey_text.h"
#include "settings_commands/custom_mode_rules.h"
#include "settings_commands/settings_log.h"

namespace tindlewick::settings_commands {

// The returned copy is made before the lock is released, so the caller can use it without holding
// the mutex.
std::vector<CustomMode> get_custom_modes(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.custom_modes;
}

Result<CustomMode> add_custom_mode(SettingsCommandServices& s, const std::string& name,
                                   const std::string& system_prompt) {
  auto texts = TW_TRY(validate_mode_texts(name, system_prompt));
  // Declared outside the locked block because the log line and the return value need it after the
  // save.
  CustomMode mode;
  {
    // One hold for the count, the identifier choice and the append, so two
    // additions can never take the same identifier.
    std::lock_guard lock(s.state.app_settings.mutex);
    auto& modes = s.state.app_settings.value.custom_modes;
    if (modes.size() >= kMaxCustomModes)
      return std::unexpected(
          TindlewickError::settings(fmt::format("Too many custom modes (max {})", kMaxCustomModes)));
    // Braced initializers are evaluated from left to right, so choose_mode_id reads the name
    // before it is moved out. The list does not hold the new mode yet, so it cannot clash with
    // itself.
    mode =
        CustomMode{choose_mode_id(texts.name, modes), std::move(texts.name), std::move(texts.system_prompt)};
    modes.push_back(mode);
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Added custom mode: {} ({})", mode.name, mode.id);
  return mode;
}

// The identifier stays the same even when the name changes, so the active mode and the mode's
// hotkey, which refer to it by id, remain valid.
Result<void> update_custom_mode(SettingsCommandServices& s, const std::string& id, const std::string& name,
                                const std::string& system_prompt) {
  auto texts = TW_TRY(validate_mode_texts(name, system_prompt));
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    auto& modes = s.state.app_settings.value.custom_modes;
    auto it = std::ranges::find(modes, id, &CustomMode::id);
    if (it == modes.end())
      return std::unexpected(TindlewickError::settings(fmt::format("Custom mode not found: {}", id)));
    it->name = std::move(texts.name);
    it->system_prompt = std::move(texts.system_prompt);
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Updated custom mode: {}", id);
  return {};
}

Result<void> delete_custom_mode(SettingsCommandServices& s, const std::string& id) {
  // Carries the hotkey's text out of the locked block, where the shortcut service must not be
  // called.
  std::optional<std::string> hotkey_text;
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    auto& settings = s.state.app_settings.value;
    // Zero removed means an unknown id, and the function returns before the selection or the
    // hotkeys are touched.
    if (std::erase_if(settings.custom_modes, [&](const CustomMode& m) { return m.id == id; }) == 0)
      return std::unexpected(TindlewickError::settings(fmt::format("Custom mode not found: {}", id)));
    // Without this the selection would name a mode that is gone.
    if (settings.active_processing_mode == id) settings.active_processing_mode = "none";
    if (auto it = settings.mode_hotkeys.find(id); it != settings.mode_hotkeys.end()) {
      // The text has to be taken before the erase, which destroys the entry.
      hotkey_text = std::move(it->second);
      settings.mode_hotkeys.erase(it);
    }
  }
  // Free the combination at once; the service is called with no lock held.
  if (hotkey_text) {
    // A text that does not parse is skipped, and the deletion still goes on to the save.
    if (auto combination = hotkeys::parse_hotkey(*hotkey_text)) {
      (void)s.shortcuts.unregister_shortcut(*combination);
      // Taken only after the service call and released at the end of this block, so it is not held
      // during the save either.
      std::lock_guard lock(s.state.mode_shortcuts.mutex);
      s.state.mode_shortcuts.value.erase(hotkeys::shortcut_id(*combination));
    }
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Deleted custom mode: {}", id);
  return {};
}

std::string get_active_provider(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.active_provider;
}

Result<void> set_active_provider(SettingsCommandServices& s, const std::string& provider) {
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.active_provider = provider;
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Active provider set to: {}", provider);
  return {};
}

std::string get_processing_mode(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.active_processing_mode;
}

Result<void> set_processing_mode(SettingsCommandServices& s, const std::string& mode) {
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.active_processing_mode = mode;
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Processing mode set to: {}", mode);
  return {};
}

}  // namespace tindlewick::settings_commands
