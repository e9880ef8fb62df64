#include "providers/process_response.h"

namespace tindlewick::providers {
namespace {

nlohmann::ordered_json count(const std::optional<std::uint32_t>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ProcessResponse& response) {
  j = nlohmann::ordered_json::object();
  j["processed_text"] = response.processed_text;
  j["mode"] = response.mode;
  j["provider"] = response.provider;
  j["model"] = response.model;
  j["tokens_used"] = count(response.tokens_used);
  j["input_tokens"] = count(response.input_tokens);
  j["output_tokens"] = count(response.output_tokens);
  j["total_tokens"] = count(response.total_tokens);
}

}  // namespace tindlewick::providers
