/*
 * Builds each provider's request as a JSON value and serialises it through one shared function, so
 * both bodies follow the same rules for spacing, key order and bad bytes.
 */
#include "providers/request_bodies.h"

#include <nlohmann/json.hpp>

namespace tindlewick::providers {
namespace {

// nlohmann::json keeps object keys in a std::map, so they come out sorted.
using SortedJson = nlohmann::json;

std::string compact(const SortedJson& value) {
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

SortedJson message(std::string_view role, std::string_view content) {
  return SortedJson{{"content", content}, {"role", role}};
}

}  // namespace

std::string openai_request_body(std::string_view system_prompt, std::string_view transcript) {
  return compact(SortedJson{
      {"messages", SortedJson::array({message("system", system_prompt), message("user", transcript)})},
      {"model", kOpenAiModel},
      {"temperature", 0.3},
  });
}

// The prompt goes in the top-level `system` field, as the Messages API has no system role in a
// plain conversation's opening turn.
std::string anthropic_request_body(std::string_view system_prompt, std::string_view transcript) {
  return compact(SortedJson{
      {"max_tokens", kAnthropicMaxTokens},
      {"messages", SortedJson::array({message("user", transcript)})},
      {"model", kAnthropicModel},
      {"system", system_prompt},
      {"thinking", SortedJson{{"type", "disabled"}}},
  });
}

}  // namespace tindlewick::providers
