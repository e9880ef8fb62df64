#pragma once
// The language-model rewrite as the dictation pipeline calls it. The requests
// to the providers and the output sanitiser belong to the providers area; an
// adapter over it implements this seam in the shell's wiring. Tests use
// tests/support/recording_rewriter.h.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/error.h"

namespace tindlewick::hotkeys {

// The reply of one rewrite (the providers' ProcessResponse).
struct RewriteReply {
  std::string processed_text;
  std::string mode;
  std::string provider;
  std::string model;
  std::optional<std::uint32_t> tokens_used;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::optional<std::uint32_t> total_tokens;

  bool operator==(const RewriteReply&) const = default;
};

// The `processing-complete` payload: all eight keys in this order, absent
// counts as null.
nlohmann::ordered_json to_json(const RewriteReply& reply);

class Rewriter {
 public:
  virtual ~Rewriter() = default;
  // Rewrites `text` with the processing mode through the provider ("openai",
  // "anthropic" or "tindlewick"). `language` is the detected speech language
  // when the setting is "auto", else absent. Blocks for the request; call
  // from a worker. Errors are Provider, Cloud or Network errors.
  virtual Result<RewriteReply> process_text_raw(const std::string& provider, const std::string& mode,
                                                const std::string& text,
                                                const std::optional<std::string>& language) = 0;
  // Removes the wrappers models put around a rewrite (an introductory line,
  // a code fence, quotes around the whole reply) unless the input had them.
  // Pure; never fails.
  virtual std::string sanitize_llm_output(const std::string& input, const std::string& output) = 0;
};

}  // namespace tindlewick::hotkeys
