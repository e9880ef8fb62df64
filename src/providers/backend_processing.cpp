#include "providers/backend_processing.h"

#include "core/json_write.h"

namespace tindlewick::providers {

void to_json(nlohmann::ordered_json& j, const BackendProcessReply& reply) {
  j = nlohmann::ordered_json{{"processed_text", reply.processed_text},
                             {"mode", reply.mode},
                             {"provider", reply.provider},
                             {"model", reply.model},
                             {"tokens_used", or_null(reply.tokens_used)},
                             {"input_tokens", or_null(reply.input_tokens)},
                             {"output_tokens", or_null(reply.output_tokens)}};
}

}  // namespace tindlewick::providers
