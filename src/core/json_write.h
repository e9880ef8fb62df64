#pragma once
// Optional values in JSON payloads built by hand (records are written by
// their field tables, core/json_fields.h). Pure; any thread.

#include <nlohmann/json.hpp>
#include <optional>

namespace tindlewick {

// The value, or null when it is absent.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace tindlewick
