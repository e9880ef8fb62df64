/*
 * One table, kFields, ties each JSON key to its AppSettings member and drives both writing and
 * reading, so the two cannot drift apart. read_settings_text parses a text and passes the value to
 * read_settings, which fails as a whole on one bad field; duplicate keys travel beside the value
 * because a parsed object holds each key once. recover_settings instead feeds an object's keys
 * through the same reader one at a time and keeps those that pass.
 */
#include "settings/settings_json.h"

#include <map>
#include <optional>
#include <utility>

#include "core/json_fields.h"

namespace tindlewick::settings {
namespace {

using json_read::DuplicateKeys;
using json_read::ReadResult;
using nlohmann::json;
using nlohmann::ordered_json;

// The file's keys may be missing (the default stays), but for these two.
template <typename Member>
constexpr auto key(std::string_view name, Member AppSettings::*member) {
  // Without defaulted() a missing key is an error, which is why selected_model and hotkey call
  // field directly in the table.
  return json_fields::field(name, member).defaulted();
}

// Building the std::map sorts the entries by mode identifier, so their order in the file is not
// kept.
ReadResult<std::map<std::string, std::string>> read_mode_hotkeys(const json& value) {
  auto entries = json_read::read_string_map(value, json_read::read_string);
  if (!entries) return std::unexpected(std::move(entries).error());
  return std::map<std::string, std::string>{std::make_move_iterator(entries->begin()),
                                            std::make_move_iterator(entries->end())};
}

// Declaration order: the order of the file.
constexpr auto kFields = json_fields::record(
    "AppSettings",
    json_fields::field("selected_model", &AppSettings::selected_model).read_with<read_whisper_model_type>(),
    key("selected_device", &AppSettings::selected_device), json_fields::field("hotkey", &AppSettings::hotkey),
    key("recording_mode", &AppSettings::recording_mode), key("auto_paste", &AppSettings::auto_paste),
    key("active_provider", &AppSettings::active_provider),
    key("active_processing_mode", &AppSettings::active_processing_mode),
    key("use_gpu", &AppSettings::use_gpu),
    key("asr_engine", &AppSettings::asr_engine).read_with<read_asr_engine_kind>(),
    key("parakeet_model", &AppSettings::parakeet_model).read_with<read_parakeet_model_kind>(),
    key("parakeet_use_gpu", &AppSettings::parakeet_use_gpu),
    key("replacements", &AppSettings::replacements)
        .read_with<json_fields::sequence_of<read_dictionary_replacement>>(),
    key("vocabulary", &AppSettings::vocabulary),
    key("custom_modes", &AppSettings::custom_modes).read_with<json_fields::sequence_of<read_custom_mode>>(),
    key("mode_hotkeys", &AppSettings::mode_hotkeys).read_with<read_mode_hotkeys>(),
    key("language", &AppSettings::language), key("recent_languages", &AppSettings::recent_languages),
    key("hide_pill_when_idle", &AppSettings::hide_pill_when_idle),
    key("gpu_crash_count", &AppSettings::gpu_crash_count),
    key("gpu_reprobe_v1_done", &AppSettings::gpu_reprobe_v1_done),
    key("live_typing", &AppSettings::live_typing),
    key("paste_overrides", &AppSettings::paste_overrides)
        .read_with<json_fields::sequence_of<read_paste_override>>(),
    key("beta_updates", &AppSettings::beta_updates),
    key("dismissed_update_version", &AppSettings::dismissed_update_version),
    key("last_run_version", &AppSettings::last_run_version), key("sound_cues", &AppSettings::sound_cues),
    key("voice_commands", &AppSettings::voice_commands),
    key("pill_idle_style", &AppSettings::pill_idle_style));
// Breaks the build when a key is added to or dropped from the table without changing the count. It
// compares numbers only, so a new member left out of both goes unnoticed.
static_assert(kFields.specs.size() == kAppSettingsKeyCount);

// Lets the recovery tell a rejected setting, which it reports, from a rejected key that is no
// setting, which it drops silently.
bool is_field(std::string_view key) {
  for (const auto& field : kFields.specs)
    if (field.name == key) return true;
  return false;
}

// 1-based line and column of the last byte that is not white space: where a
// reading of the whole value ends.
std::pair<size_t, size_t> end_of_value(std::string_view text) {
  size_t end = text.find_last_not_of(" \t\n\r");
  if (end == std::string_view::npos) end = 0;
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < end && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, end - line_start + 1};
}

}  // namespace

ordered_json settings_to_json(const AppSettings& settings) { return json_fields::write(settings, kFields); }

std::expected<std::string, std::string> write_settings_json(const AppSettings& settings) {
  try {
    // Strict handling throws on a string that is not valid UTF-8, so the caller gets an error
    // instead of a file with altered text. Other non-ASCII characters are written unescaped.
    return settings_to_json(settings).dump(2, ' ', false, ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

ReadResult<AppSettings> read_settings(const json& value, const DuplicateKeys& duplicates) {
  if (!value.is_object()) return std::unexpected(json_read::invalid_type(value, "struct AppSettings"));
  return json_fields::read(value, kFields, duplicates);
}

std::expected<AppSettings, std::string> read_settings_text(std::string_view text) {
  auto document = json_read::parse_document(text);
  if (!document) return std::unexpected(document.error().to_string());
  auto settings = read_settings(document->value, document->duplicates);
  if (!settings) {
    // A field error carries no position, so the end of the whole value is added, not the place of
    // the bad field.
    const auto [line, column] = end_of_value(text);
    return std::unexpected(fmt::format("{} at line {} column {}", settings.error(), line, column));
  }
  return std::move(*settings);
}

// Starts from a complete default record, so the required keys are present in every trial read.
// With hotkey set to 5 and language to "de", the hotkey trial fails, its name goes into reset and
// the default shortcut stays, while "de" is taken.
ReadResult<RecoveredSettings> recover_settings(const json& object) {
  json working = settings_to_json(AppSettings{});
  std::vector<std::string> reset;
  // nlohmann keeps an object's keys sorted by their bytes, which is the order
  // the recovery takes them in.
  for (const auto& [key, value] : object.items()) {
    // Tried on a copy, so a rejected value leaves the accepted ones untouched and cannot make
    // later keys fail.
    json candidate = working;
    candidate[key] = value;
    if (read_settings(candidate)) {
      working = std::move(candidate);
    } else if (is_field(key)) {
      reset.push_back(key);
    }
  }
  auto settings = read_settings(working);
  if (!settings) return std::unexpected(std::move(settings).error());
  return RecoveredSettings{std::move(*settings), std::move(reset)};
}

}  // namespace tindlewick::settings
