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
#include "core/json_fields.h"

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

// The reply's keys in wire order. The backend's answer is read by this table
// (the counts may be missing or null; reading messages name "struct
// ProcessResponse"), and the record is written by it, a missing count as null.
inline constexpr auto kBackendProcessReplyFields = json_fields::record(
    "ProcessResponse", json_fields::field("processed_text", &BackendProcessReply::processed_text),
    json_fields::field("mode", &BackendProcessReply::mode),
    json_fields::field("provider", &BackendProcessReply::provider),
    json_fields::field("model", &BackendProcessReply::model),
    json_fields::field("tokens_used", &BackendProcessReply::tokens_used),
    json_fields::field("input_tokens", &BackendProcessReply::input_tokens),
    json_fields::field("output_tokens", &BackendProcessReply::output_tokens));

void to_json(nlohmann::ordered_json& j, const BackendProcessReply& reply);

class BackendProcessing {
 public:
  virtual ~BackendProcessing() = default;
  // Blocks on the network; any worker thread. Fails with the backend client's
  // own error kinds (Cloud, Auth, Network), which callers pass on unchanged.
  virtual Result<BackendProcessReply> do_send_for_processing(const BackendProcessRequest& request) = 0;
};

}  // namespace tindlewick::providers
