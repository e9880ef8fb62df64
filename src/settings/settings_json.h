#pragma once
// The settings file's format: how an AppSettings record is written to
// "settings.json" and exactly what a reading of that file accepts, plus the
// key-by-key recovery that salvages what it can from a file that is not
// acceptable as a whole. Pure functions; any thread.
//
// Layout as written: the 28 keys in declaration order, one per line, indented
// by two spaces per level, `"key": value`, arrays one element per line, "[]"
// and "{}" for empty ones, null for an empty optional, non-ASCII characters as
// they are, and no line break after the final brace.
//
// What a whole reading accepts:
// 1. One JSON value, an object; blanks, tabs, line feeds and carriage returns
//    may surround tokens, nothing else may follow the closing brace.
// 2. Keys match exactly; unknown keys are skipped whatever they hold; a key of
//    the record that appears twice fails with "duplicate field `{}`".
// 3. Each value has the JSON type of its field (gpu_crash_count an integer from
//    0 to 4294967295, the two optional texts a string or null, enumerations by
//    their exact names, records by their own strict rules); anything else
//    fails with the reader's message ("invalid type: {}, expected {}").
// 4. A missing `selected_model` or `hotkey` fails with "missing field `{}`";
//    every other missing key takes its default.
// Vocabularies (recording modes, pill styles...) are the setters' business: a
// reading keeps any text as it stands.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_read.h"
#include "settings/app_settings.h"

namespace tindlewick::settings {

// The record as a JSON object with all 28 keys in file order.
nlohmann::ordered_json settings_to_json(const AppSettings& settings);

// The file's text. Fails with the JSON writer's message when a text field is
// not valid UTF-8 (the record cannot be written faithfully then).
std::expected<std::string, std::string> write_settings_json(const AppSettings& settings);

// Reads a parsed value by rules 2 to 4 above. `duplicates` comes from
// json_read::parse_document when the value was parsed from text.
json_read::ReadResult<AppSettings> read_settings(
    const nlohmann::json& value,
    const json_read::DuplicateKeys& duplicates = json_read::DuplicateKeys::none());

// Reads the file's whole text by rules 1 to 4. The error is the reader's
// message followed by " at line {} column {}": where parsing stopped for text
// that is not JSON, the end of the top-level value for a reading failure.
std::expected<AppSettings, std::string> read_settings_text(std::string_view text);

struct RecoveredSettings {
  AppSettings settings;
  // Keys of the record whose value in the file was unacceptable, in ascending
  // byte order; they hold their defaults.
  std::vector<std::string> reset;
};

// Key-by-key recovery from a file's top-level object (its repeated keys
// already reduced to their last value): starting from the defaults, each key
// of the object, in ascending byte order, is tried on a copy and kept when the
// copy still reads; a key of the record that fails is reset. Unknown keys never
// count as reset, and the two required keys cannot be missing since the
// defaults hold them. `object` must be a JSON object. Fails only if the
// recovered object does not read after all, which the step-by-step checks
// rule out; the caller then falls back to the defaults.
json_read::ReadResult<RecoveredSettings> recover_settings(const nlohmann::json& object);

}  // namespace tindlewick::settings
