#pragma once
// The two user's-own-key requests. Each takes the key, the system prompt and
// the transcript, sends one request through the shared HTTP client (no retries),
// checks the reply and yields the text, the reply's model name and the token
// counts. Every failure is TindlewickError::Provider with the texts of
// byok_exchange.h, then:
//
//   OpenAI:    "OpenAI parse error: {reader's message}"
//              "OpenAI returned no choices"
//              "OpenAI reply was cut off (length)"   (first choice's finish_reason)
//   Anthropic: "Anthropic parse error: {reader's message}"
//              "Anthropic declined the request"      (stop_reason "refusal")
//              "Anthropic reply was cut off (max_tokens)"
//
// An empty text is not an error here. The key is sent only in its header and
// never appears in a text. Blocking; any worker thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "providers/byok_exchange.h"

namespace tindlewick::providers {

inline constexpr std::string_view kOpenAiOrigin = "https://api.openai.com";
inline constexpr std::string_view kAnthropicOrigin = "https://api.anthropic.com";
inline constexpr std::string_view kOpenAiPath = "/v1/chat/completions";
inline constexpr std::string_view kAnthropicPath = "/v1/messages";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

struct ProviderReply {
  std::string text;
  std::string model;
  std::optional<std::uint32_t> tokens_used;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::optional<std::uint32_t> total_tokens;
};

// POST {origin}/v1/chat/completions with "Authorization: Bearer {key}".
Result<ProviderReply> call_openai(ByokTarget& target, std::string_view key, std::string_view system_prompt,
                                  std::string_view transcript);

// POST {origin}/v1/messages with "x-api-key: {key}" and "anthropic-version".
Result<ProviderReply> call_anthropic(ByokTarget& target, std::string_view key, std::string_view system_prompt,
                                     std::string_view transcript);

}  // namespace tindlewick::providers
