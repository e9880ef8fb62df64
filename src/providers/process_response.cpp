#include "providers/process_response.h"

#include "core/json_fields.h"

namespace tindlewick::providers {
namespace {

constexpr auto kFields = json_fields::record(
    "ProcessResponse", json_fields::field("processed_text", &ProcessResponse::processed_text),
    json_fields::field("mode", &ProcessResponse::mode),
    json_fields::field("provider", &ProcessResponse::provider),
    json_fields::field("model", &ProcessResponse::model),
    json_fields::field("tokens_used", &ProcessResponse::tokens_used),
    json_fields::field("input_tokens", &ProcessResponse::input_tokens),
    json_fields::field("output_tokens", &ProcessResponse::output_tokens),
    json_fields::field("total_tokens", &ProcessResponse::total_tokens));

}  // namespace

void to_json(nlohmann::ordered_json& j, const ProcessResponse& response) {
  j = json_fields::write(response, kFields);
}

}  // namespace tindlewick::providers
