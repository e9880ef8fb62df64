#include "core/value_types.h"

namespace tindlewick {

namespace {

template <typename Enum, std::size_t N>
json_read::ReadResult<Enum> read_enum(const nlohmann::json& value,
                                      const std::array<std::string_view, N>& names) {
  auto index = json_read::read_unit_variant(value, names);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<Enum>(*index);
}

// Reads a record whose fields are all required text, into `targets` (one per
// field, in field order).
template <std::size_t N>
json_read::ReadResult<void> read_text_record(const nlohmann::json& value, std::string_view record_name,
                                             const std::array<json_read::FieldSpec, N>& fields,
                                             const std::array<std::string*, N>& targets,
                                             const json_read::DuplicateKeys& duplicates) {
  return json_read::read_record(
      value, record_name, fields,
      [&](std::size_t index, const nlohmann::json& field) -> std::optional<std::string> {
        auto text = json_read::read_string(field);
        if (!text) return std::move(text).error();
        *targets[index] = std::move(*text);
        return std::nullopt;
      },
      duplicates);
}

}  // namespace

std::optional<WhisperModelType> whisper_model_type_from_name(std::string_view text) {
  for (std::size_t i = 0; i < kWhisperModelTypeNames.size(); ++i) {
    if (kWhisperModelTypeNames[i] == text) return static_cast<WhisperModelType>(i);
  }
  return std::nullopt;
}

json_read::ReadResult<WhisperModelType> read_whisper_model_type(const nlohmann::json& value) {
  return read_enum<WhisperModelType>(value, kWhisperModelTypeNames);
}

json_read::ReadResult<AsrEngineKind> read_asr_engine_kind(const nlohmann::json& value) {
  return read_enum<AsrEngineKind>(value, kAsrEngineKindNames);
}

json_read::ReadResult<ParakeetModelKind> read_parakeet_model_kind(const nlohmann::json& value) {
  return read_enum<ParakeetModelKind>(value, kParakeetModelKindNames);
}

json_read::ReadResult<CustomMode> read_custom_mode(const nlohmann::json& value,
                                                   const json_read::DuplicateKeys& duplicates) {
  static constexpr std::array<json_read::FieldSpec, 3> kFields{{{"id"}, {"name"}, {"system_prompt"}}};
  CustomMode mode;
  auto read =
      read_text_record(value, "CustomMode", kFields, {&mode.id, &mode.name, &mode.system_prompt}, duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return mode;
}

json_read::ReadResult<DictionaryReplacement> read_dictionary_replacement(
    const nlohmann::json& value, const json_read::DuplicateKeys& duplicates) {
  static constexpr std::array<json_read::FieldSpec, 2> kFields{{{"from"}, {"to"}}};
  DictionaryReplacement rule;
  auto read = read_text_record(value, "DictionaryReplacement", kFields, {&rule.from, &rule.to}, duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return rule;
}

json_read::ReadResult<PasteOverride> read_paste_override(const nlohmann::json& value,
                                                         const json_read::DuplicateKeys& duplicates) {
  static constexpr std::array<json_read::FieldSpec, 2> kFields{{{"exe"}, {"method"}}};
  PasteOverride entry;
  auto read = read_text_record(value, "PasteOverride", kFields, {&entry.exe, &entry.method}, duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return entry;
}

}  // namespace tindlewick
