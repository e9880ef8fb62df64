/*
 * Makes the OpenAI and Anthropic calls and reduces their different replies to one ProviderReply.
 * Each call builds its headers and body, hands them to the shared exchange, parses the returned
 * text, rejects replies that ended badly and only then copies out text, model and counts. The key
 * travels along to the end because error texts that quote reply content need it for masking.
 */
#include "providers/provider_calls.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "http/error_body.h"
#include "providers/reply_records.h"
#include "providers/request_bodies.h"

namespace tindlewick::providers {
namespace {

std::unexpected<TindlewickError> fail(std::string message) {
  return std::unexpected(TindlewickError::provider(std::move(message)));
}

}  // namespace

Result<ProviderReply> call_openai(ByokTarget& target, std::string_view key, std::string_view system_prompt,
                                  std::string_view transcript) {
  http::Request request{
      .method = http::Method::Post,
      .url = target.origin + std::string(kOpenAiPath),
      .headers = {{"Authorization", fmt::format("Bearer {}", key)}, {"Content-Type", "application/json"}},
      .body = openai_request_body(system_prompt, transcript),
  };
  const std::string body = TW_TRY(exchange(target, "OpenAI", std::move(request), key));

  auto reply = parse_openai_response(body);
  // The parser's message may quote parts of the reply, so it is masked and shortened like an error
  // body.
  if (!reply) return fail(fmt::format("OpenAI parse error: {}", http::quote_error_body(reply.error(), key)));
  // This must come before front(), which is undefined on an empty list.
  if (reply->choices.empty()) return fail("OpenAI returned no choices");
  const OpenAiChoice& first = reply->choices.front();
  // A cut-off reply is an error even though it holds text, so a caller never takes half a rewrite
  // for a whole one.
  if (first.finish_reason == "length") return fail("OpenAI reply was cut off (length)");

  // Null content becomes an empty text, not an error. The counts stay unset unless the reply
  // carries usage, which keeps "not reported" apart from zero.
  ProviderReply out{first.content.value_or(""), std::move(reply->model), {}, {}, {}, {}};
  if (reply->usage) {
    out.tokens_used = reply->usage->total_tokens;
    out.input_tokens = reply->usage->prompt_tokens;
    out.output_tokens = reply->usage->completion_tokens;
    out.total_tokens = reply->usage->total_tokens;
  }
  return out;
}

Result<ProviderReply> call_anthropic(ByokTarget& target, std::string_view key, std::string_view system_prompt,
                                     std::string_view transcript) {
  http::Request request{
      .method = http::Method::Post,
      .url = target.origin + std::string(kAnthropicPath),
      .headers = {{"x-api-key", std::string(key)},
                  {"anthropic-version", std::string(kAnthropicVersion)},
                  {"Content-Type", "application/json"}},
      .body = anthropic_request_body(system_prompt, transcript),
  };
  const std::string body = TW_TRY(exchange(target, "Anthropic", std::move(request), key));

  auto reply = parse_anthropic_response(body);
  if (!reply)
    return fail(fmt::format("Anthropic parse error: {}", http::quote_error_body(reply.error(), key)));
  // Both stop reasons are checked before the content is read, so partial text from such a reply is
  // not returned.
  if (reply->stop_reason == "refusal") return fail("Anthropic declined the request");
  if (reply->stop_reason == "max_tokens") return fail("Anthropic reply was cut off (max_tokens)");

  ProviderReply out{"", std::move(reply->model), {}, {}, {}, {}};
  // Takes the first block of type "text" and ignores later ones; with no such block the text stays
  // empty.
  for (const auto& block : reply->content) {
    if (block.type != "text") continue;
    out.text = block.text.value_or("");
    break;
  }
  if (reply->usage) {
    // Saturates rather than wraps when the two counts overflow 32 bits.
    const std::uint64_t sum =
        std::uint64_t{reply->usage->input_tokens} + std::uint64_t{reply->usage->output_tokens};
    // The sum is made in 64 bits and then capped: 4294967000 + 500 gives 4294967295, where 32-bit
    // addition would give 204.
    const auto total = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
    // Anthropic's total is computed from its two counts, whereas the OpenAI call copies the total
    // the reply states.
    out.tokens_used = total;
    out.input_tokens = reply->usage->input_tokens;
    out.output_tokens = reply->usage->output_tokens;
    out.total_tokens = total;
  }
  return out;
}

}  // namespace tindlewick::providers
