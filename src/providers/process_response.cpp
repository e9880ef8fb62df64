#include "providers/process_response.h"

#include "core/json_write.h"

namespace tindlewick::providers {

void to_json(nlohmann::ordered_json& j, const ProcessResponse& response) {
  j = nlohmann::ordered_json::object();
  j["processed_text"] = response.processed_text;
  j["mode"] = response.mode;
  j["provider"] = response.provider;
  j["model"] = response.model;
  j["tokens_used"] = or_null(response.tokens_used);
  j["input_tokens"] = or_null(response.input_tokens);
  j["output_tokens"] = or_null(response.output_tokens);
  j["total_tokens"] = or_null(response.total_tokens);
}

}  // namespace tindlewick::providers
