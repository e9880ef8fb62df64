/*
 * Turns a rewrite reply into JSON with a fixed set of keys, so a reader finds each key even when
 * the provider gave no count.
 */
#include "hotkeys/rewriter.h"

namespace tindlewick::hotkeys {
namespace {

// Two returns, because null and a number are different types that each convert to JSON.
nlohmann::ordered_json or_null(const std::optional<std::uint32_t>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

nlohmann::ordered_json to_json(const RewriteReply& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["processed_text"] = r.processed_text;
  j["mode"] = r.mode;
  j["provider"] = r.provider;
  j["model"] = r.model;
  j["tokens_used"] = or_null(r.tokens_used);
  j["input_tokens"] = or_null(r.input_tokens);
  j["output_tokens"] = or_null(r.output_tokens);
  j["total_tokens"] = or_null(r.total_tokens);
  return j;
}

}  // namespace tindlewick::hotkeys
