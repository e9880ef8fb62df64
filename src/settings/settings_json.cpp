#include "settings/settings_json.h"

#include <array>
#include <optional>
#include <utility>

namespace tindlewick::settings {
namespace {

using json_read::DuplicateKeys;
using json_read::ReadResult;
using nlohmann::json;
using nlohmann::ordered_json;

template <typename T>
std::optional<std::string> assign(ReadResult<T> read, T& field) {
  if (!read) return std::move(read).error();
  field = std::move(*read);
  return std::nullopt;
}

// One key of the file: its name, whether a reading fails without it, how its
// value is read into the record and how it is written out.
struct Field {
  std::string_view name;
  bool required;
  std::optional<std::string> (*read)(const json& value, const DuplicateKeys& duplicates, AppSettings& out);
  void (*write)(const AppSettings& settings, ordered_json& out);
};

#define TW_PLAIN_FIELD(key, reader)                                                                        \
  Field {                                                                                                  \
#key, false,                                                                                           \
        [](const json& v, const DuplicateKeys&,                                                            \
           AppSettings& s) { return assign(reader(v), s.key); },                                           \
                                                              [](const AppSettings& s,                     \
                                                                 ordered_json& out) { out[#key] = s.key; } \
  }

std::optional<std::string> read_optional_string(const json& value, std::optional<std::string>& out) {
  return assign(json_read::read_optional(value, json_read::read_string), out);
}

std::optional<std::string> read_string_list(const json& value, std::vector<std::string>& out) {
  return assign(json_read::read_sequence(value, json_read::read_string), out);
}

void write_optional(const std::optional<std::string>& value, ordered_json& out) {
  out = value ? ordered_json(*value) : ordered_json(nullptr);
}

// Declaration order: the order of the file.
const std::array<Field, kAppSettingsKeyCount> kFields{{
    {"selected_model", true,
     [](const json& v, const DuplicateKeys&, AppSettings& s) {
       return assign(read_whisper_model_type(v), s.selected_model);
     },
     [](const AppSettings& s, ordered_json& out) { out["selected_model"] = s.selected_model; }},
    {"selected_device", false,
     [](const json& v, const DuplicateKeys&, AppSettings& s) {
       return read_optional_string(v, s.selected_device);
     },
     [](const AppSettings& s, ordered_json& out) {
       write_optional(s.selected_device, out["selected_device"]);
     }},
    {"hotkey", true,
     [](const json& v, const DuplicateKeys&, AppSettings& s) {
       return assign(json_read::read_string(v), s.hotkey);
     },
     [](const AppSettings& s, ordered_json& out) { out["hotkey"] = s.hotkey; }},
    TW_PLAIN_FIELD(recording_mode, json_read::read_string),
    TW_PLAIN_FIELD(auto_paste, json_read::read_bool),
    TW_PLAIN_FIELD(active_provider, json_read::read_string),
    TW_PLAIN_FIELD(active_processing_mode, json_read::read_string),
    TW_PLAIN_FIELD(use_gpu, json_read::read_bool),
    TW_PLAIN_FIELD(asr_engine, read_asr_engine_kind),
    TW_PLAIN_FIELD(parakeet_model, read_parakeet_model_kind),
    TW_PLAIN_FIELD(parakeet_use_gpu, json_read::read_bool),
    {"replacements", false,
     [](const json& v, const DuplicateKeys& d, AppSettings& s) {
       return assign(
           json_read::read_sequence(v, [&d](const json& e) { return read_dictionary_replacement(e, d); }),
           s.replacements);
     },
     [](const AppSettings& s, ordered_json& out) { out["replacements"] = s.replacements; }},
    {"vocabulary", false,
     [](const json& v, const DuplicateKeys&, AppSettings& s) { return read_string_list(v, s.vocabulary); },
     [](const AppSettings& s, ordered_json& out) { out["vocabulary"] = s.vocabulary; }},
    {"custom_modes", false,
     [](const json& v, const DuplicateKeys& d, AppSettings& s) {
       return assign(json_read::read_sequence(v, [&d](const json& e) { return read_custom_mode(e, d); }),
                     s.custom_modes);
     },
     [](const AppSettings& s, ordered_json& out) { out["custom_modes"] = s.custom_modes; }},
    {"mode_hotkeys", false,
     [](const json& v, const DuplicateKeys&, AppSettings& s) -> std::optional<std::string> {
       auto entries = json_read::read_string_map(v, json_read::read_string);
       if (!entries) return std::move(entries).error();
       s.mode_hotkeys = {std::make_move_iterator(entries->begin()), std::make_move_iterator(entries->end())};
       return std::nullopt;
     },
     [](const AppSettings& s, ordered_json& out) {
       auto& map = out["mode_hotkeys"] = ordered_json::object();
       for (const auto& [mode, hotkey] : s.mode_hotkeys) map[mode] = hotkey;
     }},
    TW_PLAIN_FIELD(language, json_read::read_string),
    {"recent_languages", false,
     [](const json& v, const DuplicateKeys&, AppSettings& s) {
       return read_string_list(v, s.recent_languages);
     },
     [](const AppSettings& s, ordered_json& out) { out["recent_languages"] = s.recent_languages; }},
    TW_PLAIN_FIELD(hide_pill_when_idle, json_read::read_bool),
    TW_PLAIN_FIELD(gpu_crash_count, json_read::read_u32),
    TW_PLAIN_FIELD(gpu_reprobe_v1_done, json_read::read_bool),
    TW_PLAIN_FIELD(live_typing, json_read::read_bool),
    {"paste_overrides", false,
     [](const json& v, const DuplicateKeys& d, AppSettings& s) {
       return assign(json_read::read_sequence(v, [&d](const json& e) { return read_paste_override(e, d); }),
                     s.paste_overrides);
     },
     [](const AppSettings& s, ordered_json& out) { out["paste_overrides"] = s.paste_overrides; }},
    TW_PLAIN_FIELD(beta_updates, json_read::read_bool),
    {"dismissed_update_version", false,
     [](const json& v, const DuplicateKeys&, AppSettings& s) {
       return read_optional_string(v, s.dismissed_update_version);
     },
     [](const AppSettings& s, ordered_json& out) {
       write_optional(s.dismissed_update_version, out["dismissed_update_version"]);
     }},
    TW_PLAIN_FIELD(last_run_version, json_read::read_string),
    TW_PLAIN_FIELD(sound_cues, json_read::read_bool),
    TW_PLAIN_FIELD(voice_commands, json_read::read_bool),
    TW_PLAIN_FIELD(pill_idle_style, json_read::read_string),
}};

#undef TW_PLAIN_FIELD

const std::array<json_read::FieldSpec, kAppSettingsKeyCount>& field_specs() {
  static const auto specs = [] {
    std::array<json_read::FieldSpec, kAppSettingsKeyCount> out{};
    for (size_t i = 0; i < kFields.size(); ++i) out[i] = {kFields[i].name, kFields[i].required};
    return out;
  }();
  return specs;
}

bool is_field(std::string_view key) {
  for (const auto& field : kFields)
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

ordered_json settings_to_json(const AppSettings& settings) {
  ordered_json out = ordered_json::object();
  for (const auto& field : kFields) field.write(settings, out);
  return out;
}

std::expected<std::string, std::string> write_settings_json(const AppSettings& settings) {
  try {
    return settings_to_json(settings).dump(2, ' ', false, ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

ReadResult<AppSettings> read_settings(const json& value, const DuplicateKeys& duplicates) {
  if (!value.is_object()) return std::unexpected(json_read::invalid_type(value, "struct AppSettings"));
  AppSettings settings;
  auto read = json_read::read_record(
      value, "AppSettings", field_specs(),
      [&](size_t index, const json& field_value) {
        return kFields[index].read(field_value, duplicates, settings);
      },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return settings;
}

std::expected<AppSettings, std::string> read_settings_text(std::string_view text) {
  auto document = json_read::parse_document(text);
  if (!document) return std::unexpected(document.error().to_string());
  auto settings = read_settings(document->value, document->duplicates);
  if (!settings) {
    const auto [line, column] = end_of_value(text);
    return std::unexpected(fmt::format("{} at line {} column {}", settings.error(), line, column));
  }
  return std::move(*settings);
}

ReadResult<RecoveredSettings> recover_settings(const json& object) {
  json working = settings_to_json(AppSettings{});
  std::vector<std::string> reset;
  // nlohmann keeps an object's keys sorted by their bytes, which is the order
  // the recovery takes them in.
  for (const auto& [key, value] : object.items()) {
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
