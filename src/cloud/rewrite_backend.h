#pragma once
// The "tindlewick" provider of the rewrite dispatch (providers/process_text.h)
// goes through this client: the program hands a CloudRewriteBackend to the
// rewrite services as their providers::BackendProcessing.
//
// Threading: blocking, like do_send_for_processing; worker threads only.

#include "cloud/cloud_services.h"
#include "providers/backend_processing.h"

namespace tindlewick::cloud {

class CloudRewriteBackend final : public providers::BackendProcessing {
 public:
  // `services` must outlive this object.
  explicit CloudRewriteBackend(CloudServices& services) : services_(services) {}

  // do_send_for_processing with the request's text, mode, provider, model,
  // system prompt and language; its errors (Cloud) pass on unchanged.
  Result<providers::BackendProcessReply> do_send_for_processing(
      const providers::BackendProcessRequest& request) override;

 private:
  CloudServices& services_;
};

}  // namespace tindlewick::cloud
