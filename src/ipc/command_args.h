#pragma once
// Reading a command's arguments out of the call's JSON object. Each argument
// has a camelCase key and a strict reader (core/json_read.h); the first
// argument that is missing or unreadable rejects the whole call before the
// command body runs:
//
//   "invalid args `{key}` for command `{command}`: {detail}"
// where the detail of a missing key is "command {command} missing required
// key {key}" and that of an unreadable value the reader's message.
//
// Keys the command does not know are ignored. Optional arguments treat an
// absent key and null alike.

#include <fmt/format.h>

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json_read.h"

namespace tindlewick::ipc {

// One argument of a command: its key, how to read it, whether it may be
// absent (then T is std::optional<...> and absent/null give nullopt).
template <typename T>
struct ArgSpec {
  std::string key;
  std::function<json_read::ReadResult<T>(const nlohmann::json&)> read;
  bool may_be_absent = false;
};

// A key that must be present, read by `reader` (e.g. json_read::read_bool).
template <typename Reader>
auto required(std::string key, Reader reader) {
  using T = typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type;
  return ArgSpec<T>{std::move(key), std::move(reader), false};
}

// A key that may be absent or null (nullopt); any other value is read by
// `reader`, whose message names what it expected.
template <typename Reader>
auto optional(std::string key, Reader reader) {
  using T = typename std::invoke_result_t<Reader, const nlohmann::json&>::value_type;
  return ArgSpec<std::optional<T>>{std::move(key),
                                   [reader = std::move(reader)](const nlohmann::json& value) {
                                     return json_read::read_optional(value, reader);
                                   },
                                   true};
}

// Takes one argument from the call's argument object.
// Fails with a plain error (the text above, shown as it is).
template <typename T>
Result<T> take_arg(std::string_view command, const nlohmann::json& args, const ArgSpec<T>& spec) {
  const nlohmann::json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(spec.key);
    if (it != args.end()) value = &*it;
  }
  if (value == nullptr) {
    if (spec.may_be_absent) {
      auto absent = spec.read(nlohmann::json(nullptr));
      if (!absent) return std::unexpected(TindlewickError::plain(std::move(absent).error()));
      return std::move(*absent);
    }
    return std::unexpected(TindlewickError::plain(
        fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", spec.key,
                    command, command, spec.key)));
  }
  auto read = spec.read(*value);
  if (!read)
    return std::unexpected(TindlewickError::plain(
        fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, read.error())));
  return std::move(*read);
}

}  // namespace tindlewick::ipc
