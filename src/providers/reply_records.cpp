#include "providers/reply_records.h"

#include <array>

#include "core/json_read.h"

namespace tindlewick::providers {
namespace {

using json_read::DuplicateKeys;
using json_read::FieldSpec;
using json_read::ReadResult;
using nlohmann::json;

// Stores a reader's value into `target`, or returns its message.
template <typename T>
std::optional<std::string> store(ReadResult<T> read, T& target) {
  if (!read) return std::move(read).error();
  target = std::move(*read);
  return std::nullopt;
}

auto read_optional_string(const json& value) {
  return json_read::read_optional(value, json_read::read_string);
}

ReadResult<OpenAiUsage> read_openai_usage(const json& value, const DuplicateKeys& duplicates) {
  static constexpr std::array<FieldSpec, 3> kFields = {
      {{"prompt_tokens"}, {"completion_tokens"}, {"total_tokens"}}};
  OpenAiUsage usage;
  std::array<std::uint32_t*, 3> targets = {&usage.prompt_tokens, &usage.completion_tokens,
                                           &usage.total_tokens};
  auto read = json_read::read_record(
      value, "OpenAiUsage", kFields,
      [&](std::size_t i, const json& field) { return store(json_read::read_u32(field), *targets[i]); },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return usage;
}

ReadResult<OpenAiChoice> read_openai_choice(const json& value, const DuplicateKeys& duplicates) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"message"}, {"finish_reason", false}}};
  static constexpr std::array<FieldSpec, 1> kMessageFields = {{{"content", false}}};
  OpenAiChoice choice;
  auto read = json_read::read_record(
      value, "OpenAiChoice", kFields,
      [&](std::size_t i, const json& field) -> std::optional<std::string> {
        if (i == 1) return store(read_optional_string(field), choice.finish_reason);
        auto message = json_read::read_record(
            field, "OpenAiReplyMessage", kMessageFields,
            [&](std::size_t, const json& content) {
              return store(read_optional_string(content), choice.content);
            },
            duplicates);
        if (!message) return std::move(message).error();
        return std::nullopt;
      },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return choice;
}

ReadResult<AnthropicUsage> read_anthropic_usage(const json& value, const DuplicateKeys& duplicates) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"input_tokens"}, {"output_tokens"}}};
  AnthropicUsage usage;
  std::array<std::uint32_t*, 2> targets = {&usage.input_tokens, &usage.output_tokens};
  auto read = json_read::read_record(
      value, "AnthropicUsage", kFields,
      [&](std::size_t i, const json& field) { return store(json_read::read_u32(field), *targets[i]); },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return usage;
}

ReadResult<AnthropicContent> read_anthropic_content(const json& value, const DuplicateKeys& duplicates) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"type"}, {"text", false}}};
  AnthropicContent content;
  auto read = json_read::read_record(
      value, "AnthropicContent", kFields,
      [&](std::size_t i, const json& field) {
        return i == 0 ? store(json_read::read_string(field), content.type)
                      : store(read_optional_string(field), content.text);
      },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return content;
}

// Parses `body` as one JSON document, or the parser's message.
std::expected<json_read::Document, std::string> parse(std::string_view body) {
  auto document = json_read::parse_document(body);
  if (!document) return std::unexpected(document.error().to_string());
  return std::move(*document);
}

}  // namespace

std::expected<OpenAiResponse, std::string> parse_openai_response(std::string_view body) {
  auto document = parse(body);
  if (!document) return std::unexpected(std::move(document).error());
  const auto& duplicates = document->duplicates;
  static constexpr std::array<FieldSpec, 3> kFields = {{{"model"}, {"choices"}, {"usage", false}}};
  OpenAiResponse response;
  auto read = json_read::read_record(
      document->value, "OpenAiResponse", kFields,
      [&](std::size_t i, const json& field) -> std::optional<std::string> {
        switch (i) {
          case 0:
            return store(json_read::read_string(field), response.model);
          case 1:
            return store(json_read::read_sequence(
                             field, [&](const json& e) { return read_openai_choice(e, duplicates); }),
                         response.choices);
          default:
            return store(json_read::read_optional(
                             field, [&](const json& e) { return read_openai_usage(e, duplicates); }),
                         response.usage);
        }
      },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return response;
}

std::expected<AnthropicResponse, std::string> parse_anthropic_response(std::string_view body) {
  auto document = parse(body);
  if (!document) return std::unexpected(std::move(document).error());
  const auto& duplicates = document->duplicates;
  static constexpr std::array<FieldSpec, 4> kFields = {
      {{"model"}, {"content"}, {"usage", false}, {"stop_reason", false}}};
  AnthropicResponse response;
  auto read = json_read::read_record(
      document->value, "AnthropicResponse", kFields,
      [&](std::size_t i, const json& field) -> std::optional<std::string> {
        switch (i) {
          case 0:
            return store(json_read::read_string(field), response.model);
          case 1:
            return store(json_read::read_sequence(
                             field, [&](const json& e) { return read_anthropic_content(e, duplicates); }),
                         response.content);
          case 2:
            return store(json_read::read_optional(
                             field, [&](const json& e) { return read_anthropic_usage(e, duplicates); }),
                         response.usage);
          default:
            return store(read_optional_string(field), response.stop_reason);
        }
      },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return response;
}

}  // namespace tindlewick::providers
