#pragma once
// The result of one language-model rewrite. It is also the payload of the
// pipeline's `processing-complete` event (with the sanitised text in place of
// `processed_text`), so it keeps its declared key order on the wire and writes
// every key, a missing count as null.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tindlewick::providers {

struct ProcessResponse {
  // The rewritten text as the model returned it.
  std::string processed_text;
  // The processing-mode id the caller asked for.
  std::string mode;
  // "openai", "anthropic" or "tindlewick".
  std::string provider;
  // The model name the reply reports.
  std::string model;
  // Total tokens of the exchange; always equal to total_tokens.
  std::optional<std::uint32_t> tokens_used;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::optional<std::uint32_t> total_tokens;

  bool operator==(const ProcessResponse&) const = default;
};

// {"processed_text", "mode", "provider", "model", "tokens_used",
//  "input_tokens", "output_tokens", "total_tokens"} in this order.
void to_json(nlohmann::ordered_json& j, const ProcessResponse& response);

}  // namespace tindlewick::providers
