#pragma once
// One language-model rewrite of a transcript: the system prompt for the mode
// (system_prompt.h), then one request to the chosen provider:
//   "openai", "anthropic"  with the user's own key (provider_keys.h) through
//                          the shared HTTP client (provider_calls.h);
//   "tindlewick"           through the maker's backend (backend_processing.h),
//                          which gets the system prompt only for modes whose
//                          id begins with "custom-";
//   anything else          "Unknown provider: {id}", before any key is read or
//                          request sent.
// No state is kept between calls and nothing is retried.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "http/client.h"
#include "providers/backend_processing.h"
#include "providers/byok_exchange.h"
#include "providers/process_response.h"
#include "providers/provider_calls.h"
#include "providers/provider_keys.h"
#include "providers/rewriter.h"
#include "secret_store/backend.h"
#include "state/app_state.h"

namespace tindlewick::providers {

// The HTTPS origins of the providers' interfaces. Constants of the program;
// tests hand in loopback origins.
struct ProviderOrigins {
  std::string openai{kOpenAiOrigin};
  std::string anthropic{kAnthropicOrigin};
};

// What a rewrite uses of the running application.
struct RewriteServices {
  // Fields used: app_settings (language, custom_modes), api_key_cache.
  state::AppState& state;
  secret_store::Backend& keyring;
  // The shared client; each provider request is one fetch through it.
  http::Client& http;
  BackendProcessing& backend;
  ProviderOrigins origins{};
  ByokHttpOptions http_options{};
};

// See the file comment and Rewriter::process_text_raw. No lock is held
// across the request: the settings and key-cache locks are taken and released
// before it starts.
Result<ProcessResponse> process_text_raw(RewriteServices& services, std::string_view provider,
                                         std::string_view mode, std::string_view text,
                                         const std::optional<std::string>& language);

// The Rewriter the program hands to the dictation pipeline.
class ProviderRewriter final : public Rewriter {
 public:
  // `services` must outlive the rewriter.
  explicit ProviderRewriter(RewriteServices& services) : services_(services) {}

  Result<ProcessResponse> process_text_raw(std::string_view provider, std::string_view mode,
                                           std::string_view text,
                                           const std::optional<std::string>& language) override {
    return providers::process_text_raw(services_, provider, mode, text, language);
  }

 private:
  RewriteServices& services_;
};

}  // namespace tindlewick::providers
