/*
 * Passes a rewrite request's fields to the backend client's free function.
 */
#include "cloud/rewrite_backend.h"

#include "cloud/backend_client.h"

namespace tindlewick::cloud {

Result<providers::BackendProcessReply> CloudRewriteBackend::do_send_for_processing(
    const providers::BackendProcessRequest& request) {
  // The cloud:: qualifier is needed: the bare name would find this member function instead.
  return cloud::do_send_for_processing(services_, request.raw_text, request.mode, request.llm_provider,
                                       request.llm_model, request.system_prompt, request.language);
}

}  // namespace tindlewick::cloud
