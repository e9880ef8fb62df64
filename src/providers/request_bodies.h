#pragma once
// The request bodies of the two user's-own-key providers: compact JSON (no
// blanks, no line breaks) with the keys of every object in ascending byte
// order. Bytes that are not valid UTF-8 in the texts are sent as U+FFFD.
// Pure; any thread.

#include <string>
#include <string_view>

namespace tindlewick::providers {

inline constexpr std::string_view kOpenAiModel = "gpt-4o-mini";
inline constexpr std::string_view kAnthropicModel = "claude-sonnet-5";
inline constexpr int kAnthropicMaxTokens = 8192;

// {"messages":[{"content":<prompt>,"role":"system"},{"content":<transcript>,
// "role":"user"}],"model":"gpt-4o-mini","temperature":0.3}
std::string openai_request_body(std::string_view system_prompt, std::string_view transcript);

// {"max_tokens":8192,"messages":[{"content":<transcript>,"role":"user"}],
// "model":"claude-sonnet-5","system":<prompt>,"thinking":{"type":"disabled"}}
std::string anthropic_request_body(std::string_view system_prompt, std::string_view transcript);

}  // namespace tindlewick::providers
