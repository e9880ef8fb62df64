/*
 * Converts the backend's JSON to records, and records to JSON for the web side, from field tables
 * instead of code for each member. Where a reader and a writer share a table, a member added to it
 * is both read and written.
 */
#include "cloud/records.h"

#include "core/json_fields.h"

namespace tindlewick::cloud {

json_read::ReadResult<ProcessResponse> read_process_response(const nlohmann::json& value,
                                                             const json_read::DuplicateKeys& duplicates) {
  // The field table comes from the providers, as the record type does, so a change there alters
  // this reader too.
  return json_fields::read(value, providers::kBackendProcessReplyFields, duplicates);
}

json_read::ReadResult<Mode> read_mode(const nlohmann::json& value,
                                      const json_read::DuplicateKeys& duplicates) {
  return json_fields::read(value, kModeFields, duplicates);
}

json_read::ReadResult<std::vector<Mode>> read_modes(const nlohmann::json& value,
                                                    const json_read::DuplicateKeys& duplicates) {
  // Elements are read by read_mode, so the list and a single mode follow the same rules.
  return json_fields::sequence_of<read_mode>(value, duplicates);
}

json_read::ReadResult<BetaFeedbackResponse> read_beta_feedback_response(
    const nlohmann::json& value, const json_read::DuplicateKeys& duplicates) {
  return json_fields::read(value, kBetaFeedbackResponseFields, duplicates);
}

// The JSON library finds this by argument-dependent lookup, so it must stay in the record's
// namespace.
void to_json(nlohmann::ordered_json& j, const Mode& m) { j = json_fields::write(m, kModeFields); }

void to_json(nlohmann::ordered_json& j, const BetaFeedbackResponse& r) {
  j = json_fields::write(r, kBetaFeedbackResponseFields);
}

}  // namespace tindlewick::cloud
