#pragma once
// The parts of the OpenAI chat-completions and Anthropic messages replies that
// a rewrite reads. Keys not listed are ignored; a missing required field, a
// wrong type, a repeated field or text that is not JSON fails the parse with
// the JSON reader's message (core/json_read.h), e.g. "missing field `model`".
// Pure; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tindlewick::providers {

struct OpenAiUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  std::uint32_t total_tokens = 0;
};

struct OpenAiChoice {
  // message.content; null and absent both read as none.
  std::optional<std::string> content;
  std::optional<std::string> finish_reason;
};

struct OpenAiResponse {
  std::string model;
  std::vector<OpenAiChoice> choices;
  std::optional<OpenAiUsage> usage;
};

struct AnthropicContent {
  std::string type;
  std::optional<std::string> text;
};

struct AnthropicUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};

struct AnthropicResponse {
  std::string model;
  std::vector<AnthropicContent> content;
  std::optional<AnthropicUsage> usage;
  std::optional<std::string> stop_reason;
};

std::expected<OpenAiResponse, std::string> parse_openai_response(std::string_view body);
std::expected<AnthropicResponse, std::string> parse_anthropic_response(std::string_view body);

}  // namespace tindlewick::providers
