/*
 * Reads and stores the list and free-text settings, each getter returning a copy made under the
 * settings lock. A setter checks or normalises its input first, swaps the value in under the lock,
 * lets the lock go and then saves. A failed save returns its error without putting the old value
 * back. Two setters also reach the engines: vocabulary drops the cached Whisper engine, and
 * language may switch the model.
 */
#include "settings_commands/list_settings.h"

#include <fmt/format.h>

#include "settings_commands/list_rules.h"
#include "settings_commands/settings_log.h"

namespace tindlewick::settings_commands {
namespace {

// A new English-only model type must be added here, or set_language will leave it selected for
// other languages.
bool is_english_only(WhisperModelType model) {
  return model == WhisperModelType::TinyEn || model == WhisperModelType::BaseEn ||
         model == WhisperModelType::SmallEn || model == WhisperModelType::MediumEn;
}

// Rust's debug form of an optional text: None or Some("...").
std::string debug_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  // The quotes and the Some keep a device that is really named None apart from no choice in the
  // log.
  return fmt::format("Some({})", json_read::debug_quoted(*value));
}

}  // namespace

std::vector<DictionaryReplacement> get_dictionary_replacements(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.replacements;
}

Result<void> set_dictionary_replacements(SettingsCommandServices& s,
                                         std::vector<DictionaryReplacement> replacements) {
  // Checked before the lock is taken and before the list is moved, so a refusal leaves the stored
  // rules untouched.
  TW_TRY(validate_replacements(replacements));
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.replacements = std::move(replacements);
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Dictionary replacements updated");
  return {};
}

std::vector<std::string> get_dictionary_vocabulary(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.vocabulary;
}

Result<void> set_dictionary_vocabulary(SettingsCommandServices& s, std::vector<std::string> vocabulary) {
  TW_TRY(validate_vocabulary(vocabulary));
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.vocabulary = std::move(vocabulary);
  }
  // Comes after the store, so an engine loaded from now on can see the new terms, and before the
  // save, so a failed save does not leave an engine with the old terms while memory holds the new
  // ones.
  s.engines.invalidate_whisper_engine();
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Dictionary vocabulary updated (engine cache cleared)");
  return {};
}

std::vector<PasteOverride> get_paste_overrides(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.paste_overrides;
}

Result<void> set_paste_overrides(SettingsCommandServices& s, const std::vector<PasteOverride>& overrides) {
  auto kept = normalise_paste_overrides(overrides);
  // Taken before the list is moved away. It counts the entries kept, not those sent.
  const auto count = kept.size();
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.paste_overrides = std::move(kept);
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Paste overrides updated ({} entries)", count);
  return {};
}

std::string get_language(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.language;
}

std::vector<std::string> get_recent_languages(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.recent_languages;
}

Result<void> set_language(SettingsCommandServices& s, const std::string& language) {
  std::optional<WhisperModelType> english_only_model;
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.language = language;
    remember_language(s.state.app_settings.value.recent_languages, language);
    // The comparison is exact, so a code such as "en-GB" also counts as not English here. The
    // value noted only signals that a switch is needed; the model itself is read again below.
    if (language != "en" && is_english_only(s.state.app_settings.value.selected_model))
      english_only_model = s.state.app_settings.value.selected_model;
  }
  if (english_only_model) {
    // Read again: the model may have changed since the lock was let go.
    const WhisperModelType previous = s.state.app_settings.get().selected_model;
    // Called with the settings lock released, since switching the model stores into the same
    // settings. When no multilingual model is on disk, the English-only one stays selected and the
    // language is kept all the same.
    if (auto replacement = s.engines.pick_multilingual_replacement(previous)) {
      if (auto switched = s.engines.set_whisper_model(*replacement); !switched) {
        commands_log().warn("[Settings] Auto-switch from {} to {} failed: {}", name(previous),
                            name(*replacement), switched.error().to_string());
      } else {
        commands_log().info("[Settings] Auto-switched model {} \u2192 {} for language {}", name(previous),
                            name(*replacement), language);
      }
    }
  }
  // Needed even though a successful switch has saved already: without a switch, or after a failed
  // one, this is the save that is sure to cover the language and the recent list.
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Language set to: {}", language);
  return {};
}

std::optional<std::string> get_selected_audio_device(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.selected_device;
}

Result<void> set_selected_audio_device(SettingsCommandServices& s, std::optional<std::string> device_name) {
  // Built before the name is moved into the settings, because the log line below still needs it.
  const std::string shown = debug_optional(device_name);
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.selected_device = std::move(device_name);
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Selected audio device set to: {}", shown);
  return {};
}

}  // namespace tindlewick::settings_commands
