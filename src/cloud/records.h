#pragma once
// The records of the backend client: what the backend answers and what the
// web side receives. Readers follow the shared JSON reading rules
// (core/json_read.h): members not listed are ignored, a missing required
// member fails, a missing or null optional member reads as absent. Writers
// produce ordered JSON in the declared member order, absent values as null.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fields.h"
#include "core/json_read.h"
#include "providers/backend_processing.h"

namespace tindlewick::cloud {

// The 2xx reply of POST /api/process and the result of send_for_processing:
// the record the rewrite providers receive.
using ProcessResponse = providers::BackendProcessReply;

// One element of the GET /api/modes reply; every member required.
struct Mode {
  std::string id;
  std::string name;
  std::string description;
  std::string system_prompt;
  std::string provider;
  std::string model;
  bool is_builtin = false;

  bool operator==(const Mode&) const = default;
};

inline constexpr auto kModeFields = json_fields::record(
    "Mode", json_fields::field("id", &Mode::id), json_fields::field("name", &Mode::name),
    json_fields::field("description", &Mode::description),
    json_fields::field("system_prompt", &Mode::system_prompt),
    json_fields::field("provider", &Mode::provider), json_fields::field("model", &Mode::model),
    json_fields::field("is_builtin", &Mode::is_builtin));

// The 2xx reply of POST /api/beta-feedback.
struct BetaFeedbackResponse {
  bool success = false;
  std::optional<std::int64_t> id;
  std::optional<std::string> error;

  bool operator==(const BetaFeedbackResponse&) const = default;
};

inline constexpr auto kBetaFeedbackResponseFields =
    json_fields::record("BetaFeedbackResponse", json_fields::field("success", &BetaFeedbackResponse::success),
                        json_fields::field("id", &BetaFeedbackResponse::id),
                        json_fields::field("error", &BetaFeedbackResponse::error));

json_read::ReadResult<ProcessResponse> read_process_response(const nlohmann::json& value,
                                                             const json_read::DuplicateKeys& duplicates);
json_read::ReadResult<Mode> read_mode(const nlohmann::json& value,
                                      const json_read::DuplicateKeys& duplicates);
json_read::ReadResult<std::vector<Mode>> read_modes(const nlohmann::json& value,
                                                    const json_read::DuplicateKeys& duplicates);
json_read::ReadResult<BetaFeedbackResponse> read_beta_feedback_response(
    const nlohmann::json& value, const json_read::DuplicateKeys& duplicates);

void to_json(nlohmann::ordered_json& j, const Mode& m);
void to_json(nlohmann::ordered_json& j, const BetaFeedbackResponse& r);

}  // namespace tindlewick::cloud
