#pragma once
// The shapes of records the pages receive, read from their field tables
// (core/json_fields.h): each record's keys in table order, each with the JSON
// type of its value, whether it may be null (an optional member written as
// null) and whether it may be left out (an absent optional member the table
// omits). The front end's unit tests hold the pages' record types to them.
//
//   {"name": "CustomMode",
//    "fields": [{"key": "id", "type": "string", "nullable": false, "optional": false}, ...]}
//
// Types: "string" (enumerations too: they are written as their variant
// names), "number", "boolean", "array", "object", and "any" for a computed
// key. Pure; any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json_fields.h"

namespace tindlewick::ipc_manifest {

template <typename T>
constexpr std::string_view json_type_of() {
  if constexpr (json_fields::detail::is_optional<T>)
    return json_type_of<typename T::value_type>();
  else if constexpr (std::is_same_v<T, bool>)
    return "boolean";
  else if constexpr (std::is_same_v<T, std::string> || std::is_enum_v<T>)
    return "string";
  else if constexpr (std::is_arithmetic_v<T>)
    return "number";
  else if constexpr (json_fields::detail::is_vector<T>)
    return "array";
  else
    return "object";
}

template <typename Record, typename Field>
nlohmann::ordered_json field_shape(const Field& f) {
  if constexpr (std::is_same_v<Field, json_fields::Computed<Record>>) {
    return {{"key", f.name}, {"type", "any"}, {"nullable", false}, {"optional", false}};
  } else {
    using Member = std::remove_cvref_t<decltype(std::declval<const Record&>().*(f.member))>;
    const bool optional_member = json_fields::detail::is_optional<Member>;
    return {{"key", f.name},
            {"type", json_type_of<Member>()},
            {"nullable", optional_member && !f.omit},
            {"optional", f.omit}};
  }
}

template <typename Record, typename... Fields>
nlohmann::ordered_json record_shape(const json_fields::Table<Record, Fields...>& table) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  std::apply([&](const auto&... f) { (fields.push_back(field_shape<Record>(f)), ...); }, table.fields);
  return {{"name", table.record_name}, {"fields", std::move(fields)}};
}

// The same under the name the pages give the record, where it differs from
// the table's own (which the table's reading messages use).
template <typename Record, typename... Fields>
nlohmann::ordered_json record_shape(const json_fields::Table<Record, Fields...>& table,
                                    std::string_view page_name) {
  nlohmann::ordered_json shape = record_shape(table);
  shape["name"] = page_name;
  return shape;
}

}  // namespace tindlewick::ipc_manifest
