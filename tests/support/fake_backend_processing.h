#pragma once
// The maker's backend processing call for tests: records each request and
// answers with the scripted reply or error.

#include <mutex>
#include <vector>

#include "providers/backend_processing.h"

namespace tindlewick::test_support {

class FakeBackendProcessing final : public providers::BackendProcessing {
 public:
  Result<providers::BackendProcessReply> do_send_for_processing(
      const providers::BackendProcessRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return outcome_;
  }

  void answer(Result<providers::BackendProcessReply> outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
  }
  std::vector<providers::BackendProcessRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<providers::BackendProcessRequest> requests_;
  Result<providers::BackendProcessReply> outcome_ =
      std::unexpected(TindlewickError::cloud("no reply scripted"));
};

}  // namespace tindlewick::test_support
