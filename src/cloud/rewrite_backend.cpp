#include "cloud/rewrite_backend.h"

#include "cloud/backend_client.h"

namespace tindlewick::cloud {

Result<providers::BackendProcessReply> CloudRewriteBackend::do_send_for_processing(
    const providers::BackendProcessRequest& request) {
  auto reply =
      TW_TRY(cloud::do_send_for_processing(services_, request.raw_text, request.mode, request.llm_provider,
                                           request.llm_model, request.system_prompt, request.language));
  return providers::BackendProcessReply{std::move(reply.processed_text),
                                        std::move(reply.mode),
                                        std::move(reply.provider),
                                        std::move(reply.model),
                                        reply.tokens_used,
                                        reply.input_tokens,
                                        reply.output_tokens};
}

}  // namespace tindlewick::cloud
