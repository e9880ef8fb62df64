#pragma once
// How the reference backend rewrites a transcript for POST /api/process:
// either it forwards the text to a configured OpenAI-compatible
// chat-completions endpoint, or (when none is configured) the built-in echo
// rewriter answers with the text unchanged, so the whole cloud path runs
// without any outside service.
//
// Rewriters are safe to call from several request threads at once; each call
// builds its own HTTP client.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tindlewick::backend_server {

// An OpenAI-compatible chat-completions endpoint, e.g.
// "https://api.openai.com/v1/chat/completions". Plain http is accepted for
// loopback hosts only (see `check_provider_url`).
struct ProviderConfig {
  std::string url;
  std::string model;
  // Sent as "Authorization: Bearer ..."; taken from the environment by the
  // program, never from its command line or a built-in value.
  std::string api_key;
};

struct RewriteRequest {
  std::string text;
  std::string mode;
  // The model the caller asked for; empty means the rewriter's own choice.
  std::string model;
  std::string language;
  // The complete system prompt to use.
  std::string system_prompt;
};

struct RewriteResult {
  std::string processed_text;
  std::string provider;
  std::string model;
  std::optional<std::uint32_t> tokens_used;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
};

class Rewriter {
 public:
  virtual ~Rewriter() = default;
  // The rewritten text, or a message for the 502 answer.
  virtual std::expected<RewriteResult, std::string> rewrite(const RewriteRequest& request) = 0;
};

// Answers with the text unchanged; provider and model "echo"; token counts
// are the words of the prompt plus text (input) and of the answer (output).
std::unique_ptr<Rewriter> make_echo_rewriter();

// Forwards to `config`'s endpoint: connect time-out 10 s, answer within 60 s;
// the provider's error bodies are quoted cut to 2 KiB.
std::unique_ptr<Rewriter> make_provider_rewriter(ProviderConfig config);

// Empty when `url` is usable as a provider endpoint: https, or http to a
// loopback host; else why not.
std::optional<std::string> check_provider_url(const std::string& url);

}  // namespace tindlewick::backend_server
