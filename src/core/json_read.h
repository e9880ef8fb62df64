#pragma once
// Strict reading of JSON values into the program's types, with the reader
// messages the web side and the logs show:
//
//   invalid type: <what was found>, expected <what was wanted>
//   invalid value: <what was found>, expected <what was wanted>
//   invalid length <n>, expected <what was wanted>
//   missing field `<name>`
//   duplicate field `<name>`
//   unknown variant `<name>`, expected <the valid names>
//
// "What was found" describes the JSON value: `null`, boolean `true`,
// integer `5`, floating point `1.5`, string "text" (quoted and escaped like a
// debug string), `map` (an object) or `sequence` (an array).
// Expectations of the primitive readers: "a string", "a boolean", "u32",
// "u64", "i32", "i64", "f64", "a sequence", "a map", "unit"; records use
// "struct <Name>"; enumerations read through `read_unit_variant` use
// "string or map".
//
// Duplicate keys: nlohmann::json silently keeps the last value of a repeated
// key. Text that must report "duplicate field" (the settings file, IPC
// arguments) is parsed with `parse_document`, which keeps that last value too
// but records every repeated key per object; record readers take the
// document's `DuplicateKeys` and fail when a field of theirs was repeated.
// Repeated keys that no record reader knows (unknown keys, map entries) are
// not errors.
//
// Everything here is pure and may be called from any thread. Failures are
// returned as values (ReadResult); nothing throws.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tindlewick::json_read {

using nlohmann::json;

// The value read, or the reader's message.
template <typename T>
using ReadResult = std::expected<T, std::string>;

// ---- Messages -------------------------------------------------------------

// What a JSON value is, as the messages describe it (see above).
std::string describe(const json& value);
// "invalid type: {describe(value)}, expected {expected}".
std::string invalid_type(const json& value, std::string_view expected);
// "invalid value: {describe(value)}, expected {expected}".
std::string invalid_value(const json& value, std::string_view expected);
// "invalid length {length}, expected {expected}".
std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `{name}`".
std::string missing_field(std::string_view name);
// "duplicate field `{name}`".
std::string duplicate_field(std::string_view name);
// "unknown variant `{name}`, expected {expected_one_of(variants)}".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);
// The list of valid names: "`A`" for one, "`A` or `B`" for two,
// "one of `A`, `B`, `C`" for more ("there are no variants" for none).
std::string expected_one_of(std::span<const std::string_view> names);
// `text` quoted and escaped as a debug string: "say \"hi\"\n" with \t, \r,
// \n, \0, \\ and \" escaped and other unprintable characters as \u{hex}.
std::string debug_quoted(std::string_view text);

// ---- Parsing with duplicate-key detection ---------------------------------

// The keys that appeared more than once in the objects of one parsed document.
// Moving the document keeps it valid (it refers to the objects' storage, which
// a move does not relocate). Copies of the document's values, and objects
// changed after parsing, are not covered: read the parsed values in place.
class DuplicateKeys {
 public:
  DuplicateKeys() = default;
  DuplicateKeys(DuplicateKeys&&) = default;
  DuplicateKeys& operator=(DuplicateKeys&&) = default;

  // An empty index: for values that did not come from `parse_document`
  // (built in code, or parsed by nlohmann::json::parse).
  static const DuplicateKeys& none();

  // The keys repeated inside `object` (each once, in order of their second
  // appearance); empty when none were or `object` is not an object of the
  // document.
  const std::vector<std::string>& in(const json& object) const;
  // True when `key` was repeated inside `object`.
  bool repeated(const json& object, std::string_view key) const;
  bool empty() const { return by_object_.empty(); }

 private:
  friend class DocumentBuilder;
  std::unordered_map<const json::object_t*, std::vector<std::string>> by_object_;
  // Values replaced by a later value of the same key. Kept alive so that no
  // later object of the document can reuse their storage address.
  std::vector<json> superseded_;
};

struct Document {
  json value;
  DuplicateKeys duplicates;
};

// Where and why the text is not JSON.
struct ParseError {
  std::string message;     // e.g. "syntax error while parsing object - unexpected end of input"
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in bytes
  // "{message} at line {line} column {column}".
  std::string to_string() const;
};

// Parses one JSON text: blanks, tabs, line feeds and carriage returns may
// surround tokens, nothing else may follow the value, and nesting deeper than
// 128 arrays/objects is refused ("recursion limit exceeded"). A UTF-8 byte
// order mark at the start is skipped. Repeated keys keep their last value and
// are recorded in `duplicates`.
std::expected<Document, ParseError> parse_document(std::string_view text);

// ---- Primitive readers ----------------------------------------------------

ReadResult<bool> read_bool(const json& value);           // "a boolean"
ReadResult<std::string> read_string(const json& value);  // "a string"
ReadResult<std::uint32_t> read_u32(const json& value);   // "u32"
ReadResult<std::uint64_t> read_u64(const json& value);   // "u64"
ReadResult<std::int32_t> read_i32(const json& value);    // "i32"
ReadResult<std::int64_t> read_i64(const json& value);    // "i64"
// Any JSON number; integers convert.                           "f64"
ReadResult<double> read_f64(const json& value);
// null: nothing; otherwise the inner reader's result (whose expectation the
// message names: an optional string given 5 says "expected a string").
template <typename Reader>
auto read_optional(const json& value, Reader&& read_inner)
    -> ReadResult<std::optional<typename std::invoke_result_t<Reader, const json&>::value_type>> {
  if (value.is_null()) return std::nullopt;
  auto inner = read_inner(value);
  if (!inner) return std::unexpected(std::move(inner).error());
  return std::optional(std::move(*inner));
}

// An array whose every element `read_element` reads; the first failing
// element's message fails the whole. Non-arrays: "expected a sequence".
template <typename Reader>
auto read_sequence(const json& value, Reader&& read_element)
    -> ReadResult<std::vector<typename std::invoke_result_t<Reader, const json&>::value_type>> {
  using T = typename std::invoke_result_t<Reader, const json&>::value_type;
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto read = read_element(element);
    if (!read) return std::unexpected(std::move(read).error());
    out.push_back(std::move(*read));
  }
  return out;
}

// An object whose every value `read_entry` reads, keyed by the object's keys
// (a repeated key keeps its last value without error, as maps do).
// Non-objects: "expected a map".
template <typename Reader>
auto read_string_map(const json& value, Reader&& read_entry) -> ReadResult<
    std::vector<std::pair<std::string, typename std::invoke_result_t<Reader, const json&>::value_type>>> {
  using T = typename std::invoke_result_t<Reader, const json&>::value_type;
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  std::vector<std::pair<std::string, T>> out;
  out.reserve(value.size());
  for (const auto& [key, entry] : value.items()) {
    auto read = read_entry(entry);
    if (!read) return std::unexpected(std::move(read).error());
    out.emplace_back(key, std::move(*read));
  }
  return out;
}

// ---- Enumerations of unit variants ----------------------------------------

// Reads an enumeration value given by name: a string equal to one of
// `variants` (exactly: case-sensitive, untrimmed), or an object with a single
// key naming the variant whose value is null (`{"TinyEn":null}`). Returns the
// index into `variants`.
// Failures: an unknown name -> unknown_variant; an object with zero or several
// keys -> "invalid value: map, expected map with a single key"; a single key
// whose value is not null -> invalid type, expected "unit"; any other JSON
// value -> invalid type, expected "string or map".
ReadResult<std::size_t> read_unit_variant(const json& value, std::span<const std::string_view> variants);

// ---- Records --------------------------------------------------------------

struct FieldSpec {
  std::string_view name;
  // A required field missing from an object fails with "missing field";
  // an optional one is simply not read (the caller keeps its default).
  bool required = true;
};

// Reads one field's value into the record under construction; returns the
// reader's message on failure.
using FieldReader = std::function<std::optional<std::string>(std::size_t field_index, const json& value)>;

// Reads a record (the fields of a struct) by these rules:
// - From an object: keys match field names exactly; unknown keys are skipped
//   whatever they hold; a field key repeated in the source document fails with
//   "duplicate field `{}`"; each present field is handed to `read_field`, and
//   its failure fails the whole; then the first missing required field, in
//   field order, fails with "missing field `{}`".
// - From an array: the elements are the field values in field order. Too few
//   elements for a required field fails with "invalid length {n}, expected
//   struct {Name} with {N} elements"; too many with "invalid length {n},
//   expected fewer elements in array".
// - Anything else: invalid type, expected "struct {Name}".
// Fields of one object are visited in the order of their keys' bytes (the
// order nlohmann::json keeps them in), so when several are wrong the message
// names the first of those.
ReadResult<void> read_record(const json& value, std::string_view record_name,
                             std::span<const FieldSpec> fields, const FieldReader& read_field,
                             const DuplicateKeys& duplicates = DuplicateKeys::none());

}  // namespace tindlewick::json_read
