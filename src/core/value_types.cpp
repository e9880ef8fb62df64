/*
 * Turns JSON values into the shared enumerations and records. Enumerations go through one template
 * that matches a name table, and records through the field tables in the header, so each reader
 * only picks its table. Failures come back as the reader's error and are not thrown.
 */
#include "core/value_types.h"

namespace tindlewick {

namespace {

// The position in `names` becomes the enumerator's value, so each table must follow its
// enumeration's declared order: "TinyEn" is at index 1 and so gives WhisperModelType::TinyEn. A
// table in another order would still compile but yield the wrong values.
template <typename Enum, std::size_t N>
json_read::ReadResult<Enum> read_enum(const nlohmann::json& value,
                                      const std::array<std::string_view, N>& names) {
  auto index = json_read::read_unit_variant(value, names);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<Enum>(*index);
}

}  // namespace

// The comparison is exact and case-sensitive: "Base" is found at index 2, "base" gives nothing.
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
  // `duplicates` is passed along because a parsed JSON object no longer shows that a key was
  // repeated.
  return json_fields::read(value, kCustomModeFields, duplicates);
}

json_read::ReadResult<DictionaryReplacement> read_dictionary_replacement(
    const nlohmann::json& value, const json_read::DuplicateKeys& duplicates) {
  return json_fields::read(value, kDictionaryReplacementFields, duplicates);
}

json_read::ReadResult<PasteOverride> read_paste_override(const nlohmann::json& value,
                                                         const json_read::DuplicateKeys& duplicates) {
  return json_fields::read(value, kPasteOverrideFields, duplicates);
}

}  // namespace tindlewick
