#pragma once
// Writing records as ordered JSON. Pure; any thread.

#include <nlohmann/json.hpp>
#include <optional>

namespace tindlewick {

// The value, or null when it is absent: how an optional member of a record
// goes on the wire.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace tindlewick
