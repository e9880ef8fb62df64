#include "cloud/records.h"

#include <array>

#include "core/json_write.h"

namespace tindlewick::cloud {
namespace {

using json_read::FieldSpec;

// Reads `value` into `slot` with `reader`; the reader's message on failure.
template <typename T, typename Reader>
std::optional<std::string> read_into(T& slot, const nlohmann::json& value, Reader reader) {
  auto read = reader(value);
  if (!read) return std::move(read).error();
  slot = std::move(*read);
  return std::nullopt;
}

template <typename Reader>
auto optional_of(Reader reader) {
  return [reader](const nlohmann::json& v) { return json_read::read_optional(v, reader); };
}

}  // namespace

json_read::ReadResult<ProcessResponse> read_process_response(const nlohmann::json& value,
                                                             const json_read::DuplicateKeys& duplicates) {
  static constexpr std::array<FieldSpec, 7> kFields{{{"processed_text", true},
                                                     {"mode", true},
                                                     {"provider", true},
                                                     {"model", true},
                                                     {"tokens_used", false},
                                                     {"input_tokens", false},
                                                     {"output_tokens", false}}};
  ProcessResponse r;
  auto read = json_read::read_record(
      value, "ProcessResponse", kFields,
      [&](std::size_t index, const nlohmann::json& field) -> std::optional<std::string> {
        switch (index) {
          case 0:
            return read_into(r.processed_text, field, json_read::read_string);
          case 1:
            return read_into(r.mode, field, json_read::read_string);
          case 2:
            return read_into(r.provider, field, json_read::read_string);
          case 3:
            return read_into(r.model, field, json_read::read_string);
          case 4:
            return read_into(r.tokens_used, field, optional_of(json_read::read_u32));
          case 5:
            return read_into(r.input_tokens, field, optional_of(json_read::read_u32));
          default:
            return read_into(r.output_tokens, field, optional_of(json_read::read_u32));
        }
      },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return r;
}

json_read::ReadResult<Mode> read_mode(const nlohmann::json& value,
                                      const json_read::DuplicateKeys& duplicates) {
  static constexpr std::array<FieldSpec, 7> kFields{{{"id", true},
                                                     {"name", true},
                                                     {"description", true},
                                                     {"system_prompt", true},
                                                     {"provider", true},
                                                     {"model", true},
                                                     {"is_builtin", true}}};
  Mode m;
  std::array<std::string*, 6> texts{&m.id, &m.name, &m.description, &m.system_prompt, &m.provider, &m.model};
  auto read = json_read::read_record(
      value, "Mode", kFields,
      [&](std::size_t index, const nlohmann::json& field) -> std::optional<std::string> {
        if (index < texts.size()) return read_into(*texts[index], field, json_read::read_string);
        return read_into(m.is_builtin, field, json_read::read_bool);
      },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return m;
}

json_read::ReadResult<std::vector<Mode>> read_modes(const nlohmann::json& value,
                                                    const json_read::DuplicateKeys& duplicates) {
  return json_read::read_sequence(
      value, [&](const nlohmann::json& element) { return read_mode(element, duplicates); });
}

json_read::ReadResult<BetaFeedbackResponse> read_beta_feedback_response(
    const nlohmann::json& value, const json_read::DuplicateKeys& duplicates) {
  static constexpr std::array<FieldSpec, 3> kFields{{{"success", true}, {"id", false}, {"error", false}}};
  BetaFeedbackResponse r;
  auto read = json_read::read_record(
      value, "BetaFeedbackResponse", kFields,
      [&](std::size_t index, const nlohmann::json& field) -> std::optional<std::string> {
        switch (index) {
          case 0:
            return read_into(r.success, field, json_read::read_bool);
          case 1:
            return read_into(r.id, field, optional_of(json_read::read_i64));
          default:
            return read_into(r.error, field, optional_of(json_read::read_string));
        }
      },
      duplicates);
  if (!read) return std::unexpected(std::move(read).error());
  return r;
}

void to_json(nlohmann::ordered_json& j, const Mode& m) {
  j = nlohmann::ordered_json{{"id", m.id},
                             {"name", m.name},
                             {"description", m.description},
                             {"system_prompt", m.system_prompt},
                             {"provider", m.provider},
                             {"model", m.model},
                             {"is_builtin", m.is_builtin}};
}

void to_json(nlohmann::ordered_json& j, const BetaFeedbackResponse& r) {
  j = nlohmann::ordered_json{{"success", r.success}, {"id", or_null(r.id)}, {"error", or_null(r.error)}};
}

}  // namespace tindlewick::cloud
