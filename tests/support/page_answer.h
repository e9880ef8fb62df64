#pragma once
// An IPC reply as the page receives it: the value the call resolves with, or
// the display text it is rejected with. Tests compare what the page would see,
// whatever error kind a command failed with.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "ipc/reply.h"

namespace tindlewick::test_support {

using PageAnswer = std::expected<nlohmann::ordered_json, std::string>;

inline PageAnswer page_answer(ipc::Reply reply) {
  if (!reply) return std::unexpected(reply.error().to_string());
  return std::move(*reply);
}

}  // namespace tindlewick::test_support
