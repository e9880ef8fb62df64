#pragma once
// The small value types shared by the settings record, the IPC commands and
// the engine, pipeline and delivery code: the Whisper model size, the
// recognition engine kind, the second engine's model, and the records
// CustomMode, DictionaryReplacement and PasteOverride.
//
// JSON forms: an enumeration is the string of its variant name; a record is an
// object whose keys are its field names in field order (all text). Reading is
// strict (core/json_read.h): an enumeration from its exact name or the
// `{"Name":null}` form, a record from an object (unknown keys skipped, every
// field required, a repeated field refused) or from an array of its field
// values in order. The `read_*` functions return the value or the reader's
// message, e.g. "unknown variant `tinyEn`, expected one of `Tiny`, ...".
//
// nlohmann's implicit conversions from JSON are deleted for these types so
// that nobody reads them leniently by accident: use the read_* functions.
// Writing works through nlohmann (`json j = model;`) for json and
// ordered_json alike. Everything here is pure; any thread.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fields.h"
#include "core/json_read.h"

namespace tindlewick {

// ---- WhisperModelType -----------------------------------------------------

// Declared order: indexes the model catalogue.
enum class WhisperModelType : std::uint8_t {
  Tiny,
  TinyEn,
  Base,
  BaseEn,
  Small,
  SmallEn,
  Medium,
  MediumEn,
  LargeV2,
  LargeV3,
  LargeV3Turbo,
};

inline constexpr std::size_t kWhisperModelTypeCount = 11;

// Every size in declared order.
inline constexpr std::array<WhisperModelType, kWhisperModelTypeCount> kWhisperModelTypesDeclared{
    WhisperModelType::Tiny,    WhisperModelType::TinyEn,       WhisperModelType::Base,
    WhisperModelType::BaseEn,  WhisperModelType::Small,        WhisperModelType::SmallEn,
    WhisperModelType::Medium,  WhisperModelType::MediumEn,     WhisperModelType::LargeV2,
    WhisperModelType::LargeV3, WhisperModelType::LargeV3Turbo,
};

// Display order: the model list and every scan over the model files (each
// English-only model before its multilingual sibling, smaller sizes first).
inline constexpr std::array<WhisperModelType, kWhisperModelTypeCount> kWhisperModelTypesDisplayed{
    WhisperModelType::TinyEn,   WhisperModelType::Tiny,         WhisperModelType::BaseEn,
    WhisperModelType::Base,     WhisperModelType::SmallEn,      WhisperModelType::Small,
    WhisperModelType::MediumEn, WhisperModelType::Medium,       WhisperModelType::LargeV2,
    WhisperModelType::LargeV3,  WhisperModelType::LargeV3Turbo,
};

// The variant names in declared order (the JSON and log form).
inline constexpr std::array<std::string_view, kWhisperModelTypeCount> kWhisperModelTypeNames{
    "Tiny",   "TinyEn",   "Base",    "BaseEn",  "Small",        "SmallEn",
    "Medium", "MediumEn", "LargeV2", "LargeV3", "LargeV3Turbo",
};

// "TinyEn" for TinyEn: the JSON form and the text in log lines.
constexpr std::string_view name(WhisperModelType model) {
  return kWhisperModelTypeNames[static_cast<std::size_t>(model)];
}

// The user-facing names in declared order: the one home of these texts (the
// model catalogue of whisper/models.h takes them from here).
inline constexpr std::array<std::string_view, kWhisperModelTypeCount> kWhisperModelDisplayNames{
    "Tiny Multilingual",  "Tiny English",  "Base Multilingual",   "Base English",
    "Small Multilingual", "Small English", "Medium Multilingual", "Medium English",
    "Large v2",           "Large v3",      "Large v3 Turbo",
};

// The user-facing name, e.g. "Tiny English", "Large v3 Turbo".
constexpr std::string_view display_name(WhisperModelType model) {
  return kWhisperModelDisplayNames[static_cast<std::size_t>(model)];
}

// The size whose variant name is exactly `text`, if any.
std::optional<WhisperModelType> whisper_model_type_from_name(std::string_view text);

json_read::ReadResult<WhisperModelType> read_whisper_model_type(const nlohmann::json& value);

// ---- AsrEngineKind --------------------------------------------------------

enum class AsrEngineKind : std::uint8_t {
  Whisper,
  Parakeet,
};

inline constexpr std::array<std::string_view, 2> kAsrEngineKindNames{"Whisper", "Parakeet"};

constexpr std::string_view name(AsrEngineKind kind) {
  return kAsrEngineKindNames[static_cast<std::size_t>(kind)];
}

json_read::ReadResult<AsrEngineKind> read_asr_engine_kind(const nlohmann::json& value);

// ---- ParakeetModelKind ----------------------------------------------------

enum class ParakeetModelKind : std::uint8_t {
  TdtV3Int8,
};

inline constexpr std::array<std::string_view, 1> kParakeetModelKindNames{"TdtV3Int8"};

constexpr std::string_view name(ParakeetModelKind kind) {
  return kParakeetModelKindNames[static_cast<std::size_t>(kind)];
}

json_read::ReadResult<ParakeetModelKind> read_parakeet_model_kind(const nlohmann::json& value);

// ---- Records --------------------------------------------------------------

// A user-defined processing mode: its identifier ("custom-" + a slug of the
// name), display name and the system prompt sent to the language model.
struct CustomMode {
  std::string id;
  std::string name;
  std::string system_prompt;
  bool operator==(const CustomMode&) const = default;
};

// One dictionary rule: the spoken text to find and its replacement.
struct DictionaryReplacement {
  std::string from;
  std::string to;
  bool operator==(const DictionaryReplacement&) const = default;
};

// A per-application delivery choice: `exe` is an application name or
// identifier in lower case; `method` is "type" or "paste".
struct PasteOverride {
  std::string exe;
  std::string method;
  bool operator==(const PasteOverride&) const = default;
};

// `duplicates` comes from json_read::parse_document when the value was parsed
// from text that may repeat keys.
json_read::ReadResult<CustomMode> read_custom_mode(
    const nlohmann::json& value,
    const json_read::DuplicateKeys& duplicates = json_read::DuplicateKeys::none());
json_read::ReadResult<DictionaryReplacement> read_dictionary_replacement(
    const nlohmann::json& value,
    const json_read::DuplicateKeys& duplicates = json_read::DuplicateKeys::none());
json_read::ReadResult<PasteOverride> read_paste_override(
    const nlohmann::json& value,
    const json_read::DuplicateKeys& duplicates = json_read::DuplicateKeys::none());

// ---- Writing (nlohmann ADL hooks) -----------------------------------------

template <typename BasicJson>
void to_json(BasicJson& j, WhisperModelType v) {
  j = std::string(name(v));
}
template <typename BasicJson>
void to_json(BasicJson& j, AsrEngineKind v) {
  j = std::string(name(v));
}
template <typename BasicJson>
void to_json(BasicJson& j, ParakeetModelKind v) {
  j = std::string(name(v));
}

// The records' keys, in field order (every field required).
inline constexpr auto kCustomModeFields = json_fields::record(
    "CustomMode", json_fields::field("id", &CustomMode::id), json_fields::field("name", &CustomMode::name),
    json_fields::field("system_prompt", &CustomMode::system_prompt));
inline constexpr auto kDictionaryReplacementFields =
    json_fields::record("DictionaryReplacement", json_fields::field("from", &DictionaryReplacement::from),
                        json_fields::field("to", &DictionaryReplacement::to));
inline constexpr auto kPasteOverrideFields =
    json_fields::record("PasteOverride", json_fields::field("exe", &PasteOverride::exe),
                        json_fields::field("method", &PasteOverride::method));

template <typename BasicJson>
void to_json(BasicJson& j, const CustomMode& v) {
  j = json_fields::write<BasicJson>(v, kCustomModeFields);
}
template <typename BasicJson>
void to_json(BasicJson& j, const DictionaryReplacement& v) {
  j = json_fields::write<BasicJson>(v, kDictionaryReplacementFields);
}
template <typename BasicJson>
void to_json(BasicJson& j, const PasteOverride& v) {
  j = json_fields::write<BasicJson>(v, kPasteOverrideFields);
}

template <typename BasicJson>
void from_json(const BasicJson&, WhisperModelType&) = delete;
template <typename BasicJson>
void from_json(const BasicJson&, AsrEngineKind&) = delete;
template <typename BasicJson>
void from_json(const BasicJson&, ParakeetModelKind&) = delete;
template <typename BasicJson>
void from_json(const BasicJson&, CustomMode&) = delete;
template <typename BasicJson>
void from_json(const BasicJson&, DictionaryReplacement&) = delete;
template <typename BasicJson>
void from_json(const BasicJson&, PasteOverride&) = delete;

}  // namespace tindlewick

// Log lines print the enumerations by variant name: fmt::format("{}", model).
template <>
struct fmt::formatter<tindlewick::WhisperModelType> : fmt::formatter<std::string_view> {
  auto format(tindlewick::WhisperModelType v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tindlewick::name(v), ctx);
  }
};
template <>
struct fmt::formatter<tindlewick::AsrEngineKind> : fmt::formatter<std::string_view> {
  auto format(tindlewick::AsrEngineKind v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tindlewick::name(v), ctx);
  }
};
template <>
struct fmt::formatter<tindlewick::ParakeetModelKind> : fmt::formatter<std::string_view> {
  auto format(tindlewick::ParakeetModelKind v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tindlewick::name(v), ctx);
  }
};
