#pragma once
// The maker's backend as the "tindlewick" provider uses it: one processing
// request through the backend client, which owns the address, the user's
// token, time-outs and error texts. Until that client exists this interface
// stands in for it; its implementation is the backend client's processing
// call.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"

namespace tindlewick::providers {

struct BackendProcessRequest {
  std::string raw_text;
  std::string mode;
  // Empty: the backend chooses.
  std::string llm_provider;
  std::string llm_model;
  // Only for custom modes; built-in modes use the backend's own prompts.
  std::optional<std::string> system_prompt;
  std::optional<std::string> language;

  bool operator==(const BackendProcessRequest&) const = default;
};

// The backend's reply record.
struct BackendProcessReply {
  std::string processed_text;
  std::string mode;
  std::string provider;
  std::string model;
  std::optional<std::uint32_t> tokens_used;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
};

class BackendProcessing {
 public:
  virtual ~BackendProcessing() = default;
  // Blocks on the network; any worker thread. Fails with the backend client's
  // own error kinds (Cloud, Auth, Network), which callers pass on unchanged.
  virtual Result<BackendProcessReply> do_send_for_processing(const BackendProcessRequest& request) = 0;
};

}  // namespace tindlewick::providers
