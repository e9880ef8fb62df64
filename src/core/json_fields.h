#pragma once
// Records on the wire, declared once. A record lists its JSON keys in wire
// order as a table of fields (key, member, rules); one writer and one reader
// serve every such table:
//
//   constexpr auto kModeFields = json_fields::record(
//       "Mode", json_fields::field("id", &Mode::id), json_fields::field("is_builtin", &Mode::is_builtin));
//   nlohmann::ordered_json j = json_fields::write(mode, kModeFields);
//   json_read::ReadResult<Mode> m = json_fields::read(value, kModeFields, duplicates);
//
// Writing gives an object with the keys in table order. A member converts as
// nlohmann converts it (ADL `to_json` hooks included); an absent
// std::optional member is written as null, or left out when its field says
// `omit_when_absent()`. A `computed` field writes a value derived from the
// whole record (a constant, a name for a flag); tables holding one are
// write-only.
//
// Reading follows json_read::read_record with its messages, under the table's
// record name ("invalid type: ..., expected struct Mode", "missing field
// `id`"). A field is required unless its member is a std::optional or the
// field says `defaulted()` (a missing key then keeps the record's default).
// Members of type bool, std::string, the 32- and 64-bit integers, double, and
// std::optional / std::vector of those are read by the json_read readers;
// any other member type names its reader with `read_with<Reader>()`, where
// Reader takes (const json&) or (const json&, const DuplicateKeys&) and
// returns a json_read::ReadResult of the member's type; `sequence_of` and
// `optional_of` lift such a reader to arrays and nullable values.
//
// Tables are constant data; everything here is pure and may be called from
// any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_read.h"

namespace tindlewick::json_fields {

using json_read::DuplicateKeys;
using json_read::ReadResult;

namespace detail {

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <typename T>
inline constexpr bool is_vector = false;
template <typename T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <typename T>
inline constexpr bool unsupported = false;

// The type a reader returns: ReadResult<T> -> T.
template <auto Reader, bool TakesDuplicates =
                           std::is_invocable_v<decltype(Reader), const nlohmann::json&, const DuplicateKeys&>>
struct reader_result {
  using type = std::invoke_result_t<decltype(Reader), const nlohmann::json&, const DuplicateKeys&>;
};
template <auto Reader>
struct reader_result<Reader, false> {
  using type = std::invoke_result_t<decltype(Reader), const nlohmann::json&>;
};
template <auto Reader>
using read_type = typename reader_result<Reader>::type::value_type;

// Calls a reader, handing it the duplicate keys when it takes them.
template <auto Reader>
ReadResult<read_type<Reader>> call(const nlohmann::json& value, const DuplicateKeys& duplicates) {
  if constexpr (std::is_invocable_v<decltype(Reader), const nlohmann::json&, const DuplicateKeys&>)
    return Reader(value, duplicates);
  else
    return Reader(value);
}

}  // namespace detail

// The json_read reader for a member of type T (see the header comment).
template <typename T>
ReadResult<T> read_value(const nlohmann::json& value, const DuplicateKeys& duplicates) {
  if constexpr (std::is_same_v<T, bool>) {
    return json_read::read_bool(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return json_read::read_string(value);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return json_read::read_u32(value);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return json_read::read_u64(value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return json_read::read_i32(value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return json_read::read_i64(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return json_read::read_f64(value);
  } else if constexpr (detail::is_optional<T>) {
    return json_read::read_optional(value, [&](const nlohmann::json& inner) {
      return read_value<typename T::value_type>(inner, duplicates);
    });
  } else if constexpr (detail::is_vector<T>) {
    return json_read::read_sequence(value, [&](const nlohmann::json& element) {
      return read_value<typename T::value_type>(element, duplicates);
    });
  } else {
    static_assert(detail::unsupported<T>, "this member's field needs read_with<Reader>()");
  }
}

// An array whose every element `Reader` reads (json_read::read_sequence).
template <auto Reader>
ReadResult<std::vector<detail::read_type<Reader>>> sequence_of(const nlohmann::json& value,
                                                               const DuplicateKeys& duplicates) {
  return json_read::read_sequence(
      value, [&](const nlohmann::json& element) { return detail::call<Reader>(element, duplicates); });
}

// Null, or what `Reader` reads (json_read::read_optional).
template <auto Reader>
ReadResult<std::optional<detail::read_type<Reader>>> optional_of(const nlohmann::json& value,
                                                                 const DuplicateKeys& duplicates) {
  return json_read::read_optional(
      value, [&](const nlohmann::json& inner) { return detail::call<Reader>(inner, duplicates); });
}

// How a field reads its value: by read_value<Member>, or by a named reader.
struct DefaultReader {};
template <auto Read>
struct NamedReader {
  static constexpr auto function = Read;
};

// One key of a record, bound to one member.
template <typename Record, typename Member, typename Reader = DefaultReader>
struct Field {
  using record_type = Record;

  std::string_view name;
  Member Record::*member;
  // Reading: a missing key fails with "missing field".
  bool required = !detail::is_optional<Member>;
  // Writing: an absent optional leaves the key out instead of writing null.
  bool omit = false;

  // A missing key keeps the record's default.
  constexpr Field defaulted() const {
    Field f = *this;
    f.required = false;
    return f;
  }
  // A missing key fails the reading, also for an optional member.
  constexpr Field must_be_present() const {
    Field f = *this;
    f.required = true;
    return f;
  }
  constexpr Field omit_when_absent() const {
    static_assert(detail::is_optional<Member>, "only an optional member can be absent");
    Field f = *this;
    f.omit = true;
    return f;
  }
  template <auto Read>
  constexpr Field<Record, Member, NamedReader<Read>> read_with() const {
    static_assert(std::is_same_v<detail::read_type<Read>, Member>, "the reader must give the member's type");
    return {name, member, required, omit};
  }
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member) {
  return {name, member};
}

// A key whose value is derived from the whole record; write-only.
template <typename Record>
struct Computed {
  using record_type = Record;
  std::string_view name;
  nlohmann::ordered_json (*value)(const Record&);
};

template <typename Record>
constexpr Computed<Record> computed(std::string_view name, nlohmann::ordered_json (*value)(const Record&)) {
  return {name, value};
}

// A record's fields in wire order, with the name its reading messages use.
template <typename Record, typename... Fields>
struct Table {
  std::string_view record_name;
  std::tuple<Fields...> fields;
  // The same keys as json_read::read_record takes them.
  std::array<json_read::FieldSpec, sizeof...(Fields)> specs;

  constexpr Table(std::string_view name, Fields... f)
      : record_name(name), fields(f...), specs{spec_of(f)...} {
    // A key listed twice would be written twice; in a constant table this
    // stops the build.
    for (std::size_t i = 0; i < specs.size(); ++i)
      for (std::size_t j = i + 1; j < specs.size(); ++j)
        if (specs[i].name == specs[j].name) throw "a record lists one key twice";
  }

 private:
  template <typename F>
  static constexpr json_read::FieldSpec spec_of(const F& f) {
    if constexpr (requires { f.required; })
      return {f.name, f.required};
    else
      return {f.name, false};
  }
};

template <typename First, typename... Rest>
constexpr auto record(std::string_view record_name, First first, Rest... rest) {
  using Record = typename First::record_type;
  static_assert((std::is_same_v<typename Rest::record_type, Record> && ...),
                "every field of a table belongs to one record");
  return Table<Record, First, Rest...>(record_name, first, rest...);
}

// The record as an object, keys in table order (nlohmann::json, which sorts
// its keys, may be asked for instead).
template <typename Json = nlohmann::ordered_json, typename Record, typename... Fields>
Json write(const Record& record, const Table<Record, Fields...>& table) {
  Json out = Json::object();
  const auto write_field = [&](const auto& f) {
    using F = std::decay_t<decltype(f)>;
    // The key is handed over as a temporary, which the object takes without
    // copying.
    const auto slot = [&]() -> Json& { return out[std::string(f.name)]; };
    if constexpr (std::is_same_v<F, Computed<Record>>) {
      slot() = f.value(record);
    } else {
      const auto& value = record.*f.member;
      if constexpr (detail::is_optional<std::decay_t<decltype(value)>>) {
        if (value)
          slot() = *value;
        else if (!f.omit)
          slot() = nullptr;
      } else {
        slot() = value;
      }
    }
  };
  std::apply([&](const auto&... f) { (write_field(f), ...); }, table.fields);
  return out;
}

namespace detail {

// Reads one field's value into its member; the reader's message on failure.
template <typename Record, typename Member, typename Reader>
std::optional<std::string> read_into(const Field<Record, Member, Reader>& f, const nlohmann::json& value,
                                     Record& out, const DuplicateKeys& duplicates) {
  auto read = [&] {
    if constexpr (std::is_same_v<Reader, DefaultReader>)
      return read_value<Member>(value, duplicates);
    else
      return call<Reader::function>(value, duplicates);
  }();
  if (!read) return std::move(read).error();
  out.*f.member = std::move(*read);
  return std::nullopt;
}

template <typename Record, typename... Fields>
using FieldReader = std::optional<std::string> (*)(const Table<Record, Fields...>&, const nlohmann::json&,
                                                   Record&, const DuplicateKeys&);

template <std::size_t I, typename Record, typename... Fields>
std::optional<std::string> read_field(const Table<Record, Fields...>& table, const nlohmann::json& value,
                                      Record& out, const DuplicateKeys& duplicates) {
  return read_into(std::get<I>(table.fields), value, out, duplicates);
}

// The fields' readers, indexed as json_read::read_record hands the fields over.
template <typename Record, typename... Fields, std::size_t... I>
constexpr std::array<FieldReader<Record, Fields...>, sizeof...(Fields)> field_readers(
    std::index_sequence<I...>) {
  return {&read_field<I, Record, Fields...>...};
}

}  // namespace detail

// Reads the record from an object or array by json_read::read_record's rules.
template <typename Record, typename... Fields>
ReadResult<Record> read(const nlohmann::json& value, const Table<Record, Fields...>& table,
                        const DuplicateKeys& duplicates = DuplicateKeys::none()) {
  static_assert((!std::is_same_v<Fields, Computed<Record>> && ...),
                "a table with computed keys is write-only");
  static constexpr auto kReaders =
      detail::field_readers<Record, Fields...>(std::index_sequence_for<Fields...>{});
  Record out{};
  const auto read_field = [&](std::size_t index, const nlohmann::json& field_value) {
    return kReaders[index](table, field_value, out, duplicates);
  };
  auto read = json_read::read_record(value, table.record_name, table.specs, read_field, duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

// Parses one JSON text (json_read::parse_document) and reads the record from
// it; the parser's message ("... at line 1 column 5") or the reader's.
template <typename Record, typename... Fields>
ReadResult<Record> read_text(std::string_view text, const Table<Record, Fields...>& table) {
  auto document = json_read::parse_document(text);
  if (!document) return std::unexpected(document.error().to_string());
  return read(document->value, table, document->duplicates);
}

}  // namespace tindlewick::json_fields
