#pragma once
// The maker's backend as the "tindlewick" provider uses it: one processing
// request through the backend client, which owns the address, the user's
// token, time-outs and error texts. The backend client implements this
// interface (cloud::CloudRewriteBackend) and reads the reply straight into
// BackendProcessReply, its own ProcessResponse.

#include <cstdint>
#include <nlohmann/json.hpp>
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

// The backend's reply record: the 2xx reply of POST /api/process.
struct BackendProcessReply {
  std::string processed_text;
  std::string mode;
  std::string provider;
  std::string model;
  std::optional<std::uint32_t> tokens_used;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;

  bool operator==(const BackendProcessReply&) const = default;
};

// {"processed_text", "mode", "provider", "model", "tokens_used",
//  "input_tokens", "output_tokens"} in this order, a missing count as null.
void to_json(nlohmann::ordered_json& j, const BackendProcessReply& reply);

class BackendProcessing {
 public:
  virtual ~BackendProcessing() = default;
  // Blocks on the network; any worker thread. Fails with the backend client's
  // own error kinds (Cloud, Auth, Network), which callers pass on unchanged.
  virtual Result<BackendProcessReply> do_send_for_processing(const BackendProcessRequest& request) = 0;
};

}  // namespace tindlewick::providers
