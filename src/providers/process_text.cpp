/*
 * Routes one rewrite to the provider named by its id and brings each answer into the same response
 * record. The system prompt is built first, then the own-key branches load the key, set up a
 * target and call the provider, while the backend branch fills a request record. An error at any
 * step is returned at once.
 */
#include "providers/process_text.h"

#include <fmt/format.h>

#include "providers/system_prompt.h"

namespace tindlewick::providers {
namespace {

// The initialisers are positional and must follow the field order of ProcessResponse; the four
// counts share one type, so a mix-up would compile.
ProcessResponse response_from(ProviderReply reply, std::string_view mode, std::string_view provider) {
  return ProcessResponse{std::move(reply.text),  std::string(mode), std::string(provider),
                         std::move(reply.model), reply.tokens_used, reply.input_tokens,
                         reply.output_tokens,    reply.total_tokens};
}

Result<ProcessResponse> through_backend(RewriteServices& services, std::string_view mode,
                                        std::string_view text, std::string system_prompt,
                                        const std::optional<std::string>& language) {
  // The two empty strings leave provider and model to the backend. For a mode without the
  // "custom-" prefix the prompt built earlier is dropped.
  BackendProcessRequest request{
      std::string(text),
      std::string(mode),
      "",
      "",
      mode.starts_with("custom-") ? std::optional(std::move(system_prompt)) : std::nullopt,
      language,
  };
  auto reply = TW_TRY(services.backend.do_send_for_processing(request));
  // The mode is the one the backend reports, but the provider is fixed to "tindlewick" whatever
  // the reply names. The backend sends no separate total, so tokens_used fills both total fields
  // and keeps them equal.
  return ProcessResponse{std::move(reply.processed_text),
                         std::move(reply.mode),
                         "tindlewick",
                         std::move(reply.model),
                         reply.tokens_used,
                         reply.input_tokens,
                         reply.output_tokens,
                         reply.tokens_used};
}

}  // namespace

Result<ProcessResponse> process_text_raw(RewriteServices& services, std::string_view provider,
                                         std::string_view mode, std::string_view text,
                                         const std::optional<std::string>& language) {
  std::string system_prompt = get_system_prompt(services.state, mode, language);
  KeyServices keys{services.state, services.keyring};

  if (provider == "openai") {
    // The key is loaded before the target is built, so a failed load ends the call with nothing
    // sent.
    const std::string key = TW_TRY(load_api_key(keys, provider));
    ByokTarget target{services.http, services.origins.openai, services.http_options};
    return response_from(TW_TRY(call_openai(target, key, system_prompt, text)), mode, provider);
  }
  if (provider == "anthropic") {
    const std::string key = TW_TRY(load_api_key(keys, provider));
    ByokTarget target{services.http, services.origins.anthropic, services.http_options};
    return response_from(TW_TRY(call_anthropic(target, key, system_prompt, text)), mode, provider);
  }
  if (provider == "tindlewick")
    return through_backend(services, mode, text, std::move(system_prompt), language);
  return std::unexpected(TindlewickError::provider(fmt::format("Unknown provider: {}", provider)));
}

}  // namespace tindlewick::providers
