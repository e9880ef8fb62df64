#pragma once
// AppSettings: every user setting that survives a restart. The running program
// holds exactly one copy, in AppState's settings field; it is read from and
// written to "settings.json" by settings/settings_store.h, and each field is
// changed only through its setter command, which validates the new value,
// stores it and saves the whole record.
//
// The fields are declared in the order the file writes them; the JSON key of
// each field is its name. A default-constructed record holds the defaults, and
// a reading of the file that finds a key missing takes that same value (only
// `selected_model` and `hotkey` are required in the file).
//
// The record checks JSON types only: vocabularies and limits (recording modes,
// provider names, pill styles, list lengths) are enforced by the setters, so a
// value outside them that comes from the file is kept as read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/value_types.h"

namespace tindlewick::settings {

struct AppSettings {
  // The Whisper model size in use.
  WhisperModelType selected_model = WhisperModelType::TinyEn;
  // Name of the chosen microphone; nullopt means the system default.
  std::optional<std::string> selected_device;
  // The main dictation shortcut.
  std::string hotkey = "Ctrl+Shift+Space";
  // "toggle" or "push_to_talk".
  std::string recording_mode = "toggle";
  // Deliver the text into the target application; false leaves it on the clipboard.
  bool auto_paste = true;
  // "none", "tindlewick", "openai" or "anthropic".
  std::string active_provider = "none";
  // "none", a built-in mode identifier or a CustomMode identifier.
  std::string active_processing_mode = "none";
  bool use_gpu = true;
  AsrEngineKind asr_engine = AsrEngineKind::Whisper;
  ParakeetModelKind parakeet_model = ParakeetModelKind::TdtV3Int8;
  bool parakeet_use_gpu = false;
  // Dictionary rules, in the user's order.
  std::vector<DictionaryReplacement> replacements;
  // Custom words for the recognition prompt.
  std::vector<std::string> vocabulary;
  std::vector<CustomMode> custom_modes;
  // Mode identifier -> shortcut text. A map has no order of its own; keeping it
  // sorted makes two writes of equal records byte for byte the same.
  std::map<std::string, std::string> mode_hotkeys;
  // Dictation language code.
  std::string language = "en";
  // Recently chosen language codes, newest first.
  std::vector<std::string> recent_languages{"en"};
  bool hide_pill_when_idle = false;
  // GPU crashes counted by the start-up recovery.
  std::uint32_t gpu_crash_count = 0;
  bool gpu_reprobe_v1_done = false;
  bool live_typing = false;
  // Per-application delivery method, in the user's order.
  std::vector<PasteOverride> paste_overrides;
  bool beta_updates = false;
  std::optional<std::string> dismissed_update_version;
  // Application version of the previous run ("" before the first).
  std::string last_run_version;
  bool sound_cues = false;
  bool voice_commands = false;
  // "wordmark" or "orb".
  std::string pill_idle_style = "wordmark";

  bool operator==(const AppSettings&) const = default;
};

// Number of keys in the settings file.
inline constexpr int kAppSettingsKeyCount = 28;

}  // namespace tindlewick::settings
