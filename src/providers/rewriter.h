#pragma once
// The language-model rewrite as the dictation pipeline sees it. The pipeline
// holds a Rewriter& (ProviderRewriter in the program, a recording fake in its
// tests) and, after a successful rewrite, cleans the reply's text with
// sanitize_llm_output (providers/sanitize.h).

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "providers/process_response.h"

namespace tindlewick::providers {

class Rewriter {
 public:
  virtual ~Rewriter() = default;

  // Rewrites `text` with the processing mode `mode` through `provider`
  // ("openai", "anthropic" or "tindlewick", byte for byte). `language` is the
  // detected language when the speech-language setting is "auto", else none.
  // Blocks on the network: call it from a worker, never the GTK main loop.
  // Fails with TindlewickError::Provider (unknown provider, missing key, every
  // request failure) or the backend client's own kinds for "tindlewick".
  virtual Result<ProcessResponse> process_text_raw(std::string_view provider, std::string_view mode,
                                                   std::string_view text,
                                                   const std::optional<std::string>& language) = 0;
};

}  // namespace tindlewick::providers
