#pragma once
// The answer to one IPC call: a JSON value to resolve the call with, or the
// error to reject it with; the page receives the error's display text. A
// command's result becomes its JSON form (nothing becomes null); a failing
// TindlewickError is kept as it is, and a bare message becomes a plain error
// (displayed as it is).

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/error.h"

namespace tindlewick::ipc {

// Ordered JSON: a record's keys stay in the order its writer declared them.
using Reply = Result<nlohmann::ordered_json>;

namespace reply_detail {
template <typename T>
struct is_expected : std::false_type {};
template <typename T, typename E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

// nlohmann::json of this version has no conversion for std::optional.
template <typename T>
nlohmann::ordered_json to_json_value(T&& value) {
  if constexpr (is_optional<std::decay_t<T>>::value) {
    if (!value) return nullptr;
    return to_json_value(*std::forward<T>(value));
  } else {
    return nlohmann::ordered_json(std::forward<T>(value));
  }
}

template <typename E>
TindlewickError rejection(E&& error) {
  if constexpr (std::is_same_v<std::decay_t<E>, TindlewickError>)
    return std::forward<E>(error);
  else
    return TindlewickError::plain(std::string(std::forward<E>(error)));
}
}  // namespace reply_detail

// Turns a command body's outcome into its reply. Accepts a plain value, a
// Result<T> (TindlewickError failures) or std::expected<T, std::string>
// (bare-text failures); void values reply null.
template <typename Outcome>
Reply to_reply(Outcome&& outcome) {
  using O = std::decay_t<Outcome>;
  if constexpr (reply_detail::is_expected<O>::value) {
    if (!outcome) return std::unexpected(reply_detail::rejection(std::forward<Outcome>(outcome).error()));
    if constexpr (std::is_void_v<typename O::value_type>)
      return nlohmann::ordered_json(nullptr);
    else
      return reply_detail::to_json_value(std::forward<Outcome>(outcome).value());
  } else {
    return reply_detail::to_json_value(std::forward<Outcome>(outcome));
  }
}

}  // namespace tindlewick::ipc
