/*
 * Turns a reply body into typed records by way of constexpr field tables, one per JSON object.
 * Each parse function hands its body and the outermost table to json_fields::read_text; that table
 * names reader functions for its nested objects, and those read with tables of their own. The
 * tables stand innermost first, because a reader has to be declared before a table can take it as
 * a template argument.
 */
#include "providers/reply_records.h"

#include "core/json_fields.h"
#include "core/json_read.h"

namespace tindlewick::providers {
namespace {

using json_fields::field;
using json_read::DuplicateKeys;
using json_read::ReadResult;
using nlohmann::json;

constexpr auto kOpenAiUsageFields =
    json_fields::record("OpenAiUsage", field("prompt_tokens", &OpenAiUsage::prompt_tokens),
                        field("completion_tokens", &OpenAiUsage::completion_tokens),
                        field("total_tokens", &OpenAiUsage::total_tokens));

// Wraps the table in a plain function, the form in which optional_of accepts a reader. The usage
// object as a whole may be missing, but its counts are not optionals.
ReadResult<OpenAiUsage> read_openai_usage(const json& value, const DuplicateKeys& duplicates) {
  return json_fields::read(value, kOpenAiUsageFields, duplicates);
}

// A choice's `message`: only its content is kept.
struct OpenAiReplyMessage {
  std::optional<std::string> content;
};

constexpr auto kOpenAiReplyMessageFields =
    json_fields::record("OpenAiReplyMessage", field("content", &OpenAiReplyMessage::content));

// Flattens the nested object: the choice keeps the content string itself, so
// {"message":{"content":"Hi"}} leaves "Hi" in OpenAiChoice::content. An error inside the message
// is passed up unchanged.
ReadResult<std::optional<std::string>> read_message_content(const json& value,
                                                            const DuplicateKeys& duplicates) {
  auto message = json_fields::read(value, kOpenAiReplyMessageFields, duplicates);
  if (!message) return std::unexpected(std::move(message).error());
  return std::move(message->content);
}

// The target of `message` is an optional string, which alone would let the key be absent;
// must_be_present still demands it. A null content inside a present message remains acceptable and
// reads as none.
constexpr auto kOpenAiChoiceFields = json_fields::record(
    "OpenAiChoice",
    field("message", &OpenAiChoice::content).must_be_present().read_with<read_message_content>(),
    field("finish_reason", &OpenAiChoice::finish_reason));

ReadResult<OpenAiChoice> read_openai_choice(const json& value, const DuplicateKeys& duplicates) {
  return json_fields::read(value, kOpenAiChoiceFields, duplicates);
}

// One bad choice fails the whole reply, since sequence_of runs read_openai_choice on the array's
// elements and its error ends the parse.
constexpr auto kOpenAiResponseFields = json_fields::record(
    "OpenAiResponse", field("model", &OpenAiResponse::model),
    field("choices", &OpenAiResponse::choices).read_with<json_fields::sequence_of<read_openai_choice>>(),
    field("usage", &OpenAiResponse::usage).read_with<json_fields::optional_of<read_openai_usage>>());

constexpr auto kAnthropicUsageFields =
    json_fields::record("AnthropicUsage", field("input_tokens", &AnthropicUsage::input_tokens),
                        field("output_tokens", &AnthropicUsage::output_tokens));

ReadResult<AnthropicUsage> read_anthropic_usage(const json& value, const DuplicateKeys& duplicates) {
  return json_fields::read(value, kAnthropicUsageFields, duplicates);
}

// `text` is optional because Anthropic content blocks of other types carry none; `type` tells them
// apart.
constexpr auto kAnthropicContentFields = json_fields::record(
    "AnthropicContent", field("type", &AnthropicContent::type), field("text", &AnthropicContent::text));

ReadResult<AnthropicContent> read_anthropic_content(const json& value, const DuplicateKeys& duplicates) {
  return json_fields::read(value, kAnthropicContentFields, duplicates);
}

constexpr auto kAnthropicResponseFields = json_fields::record(
    "AnthropicResponse", field("model", &AnthropicResponse::model),
    field("content", &AnthropicResponse::content)
        .read_with<json_fields::sequence_of<read_anthropic_content>>(),
    field("usage", &AnthropicResponse::usage).read_with<json_fields::optional_of<read_anthropic_usage>>(),
    field("stop_reason", &AnthropicResponse::stop_reason));

}  // namespace

std::expected<OpenAiResponse, std::string> parse_openai_response(std::string_view body) {
  return json_fields::read_text(body, kOpenAiResponseFields);
}

std::expected<AnthropicResponse, std::string> parse_anthropic_response(std::string_view body) {
  return json_fields::read_text(body, kAnthropicResponseFields);
}

}  // namespace tindlewick::providers
