#pragma once
// The result of one language-model rewrite. It is also the payload of the
// pipeline's `processing-complete` event (with the sanitised text in place of
// `processed_text`), so it keeps its declared key order on the wire and writes
// every key, a missing count as null.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/json_fields.h"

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

inline constexpr auto kProcessResponseFields = json_fields::record(
    "ProcessResponse", json_fields::field("processed_text", &ProcessResponse::processed_text),
    json_fields::field("mode", &ProcessResponse::mode),
    json_fields::field("provider", &ProcessResponse::provider),
    json_fields::field("model", &ProcessResponse::model),
    json_fields::field("tokens_used", &ProcessResponse::tokens_used),
    json_fields::field("input_tokens", &ProcessResponse::input_tokens),
    json_fields::field("output_tokens", &ProcessResponse::output_tokens),
    json_fields::field("total_tokens", &ProcessResponse::total_tokens));

// {"processed_text", "mode", "provider", "model", "tokens_used",
//  "input_tokens", "output_tokens", "total_tokens"} in this order.
void to_json(nlohmann::ordered_json& j, const ProcessResponse& response);

}  // namespace tindlewick::providers
