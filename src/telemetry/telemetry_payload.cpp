/*
 * Turns a report into its wire form: a JSON body, a list of identity headers, and details text
 * with its secrets masked. The functions do not call each other. payload_json writes the details
 * as they are given, so a caller must run redact_details before it fills the payload.
 */
#include "telemetry/telemetry_payload.h"

#include "core/json_fields.h"
#include "http/error_body.h"

namespace tindlewick::telemetry {

namespace {

constexpr auto kFields =
    json_fields::record("TelemetryPayload", json_fields::field("session_id", &TelemetryPayload::session_id),
                        json_fields::field("app_version", &TelemetryPayload::app_version),
                        json_fields::field("os_info", &TelemetryPayload::os_info),
                        json_fields::field("step", &TelemetryPayload::step),
                        json_fields::field("status", &TelemetryPayload::status),
                        json_fields::field("details", &TelemetryPayload::details));

}  // namespace

std::string payload_json(const TelemetryPayload& payload) {
  // Texts that are not UTF-8 (a device name, an error of the system) are
  // sent with replacement characters rather than dropping the report.
  return json_fields::write(payload, kFields)
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

http::Headers identity_headers(const TelemetryIdentity& identity) {
  http::Headers headers;
  if (identity.machine_id) headers.push_back({"X-Machine-Id", *identity.machine_id});
  if (identity.user_token) headers.push_back({"X-User-Token", *identity.user_token});
  // The ephemeral flag goes out only beside an install id; set without one, it adds no header.
  if (identity.install_id) {
    headers.push_back({"X-Install-Id", *identity.install_id});
    if (identity.install_id_ephemeral) headers.push_back({"X-Install-Id-Ephemeral", "1"});
  }
  return headers;
}

// Copies the text piece by piece and replaces each nonce value. For "nonce=ab&x=1" it copies
// "nonce=", finds the value's end at index 8, appends the mark and goes on from "&x=1".
std::string redact_details(std::string_view details, std::string_view user_token) {
  constexpr std::string_view key = "nonce=";
  constexpr std::string_view mark = "[redacted]";
  std::string out;
  out.reserve(details.size());
  std::size_t at = 0;
  while (at < details.size()) {
    const auto found = details.find(key, at);
    if (found == std::string_view::npos) {
      out.append(details.substr(at));
      break;
    }
    out.append(details.substr(at, found - at + key.size()));
    auto end = details.find_first_of("& \t\r\n\"'<>", found + key.size());
    if (end == std::string_view::npos) end = details.size();
    // An empty value, as in "nonce=&x=1", gets no mark. The scan still moves on, since `end` lies
    // past the key.
    if (end > found + key.size()) out.append(mark);
    at = end;
  }
  return http::quote_error_body(out, user_token);
}

}  // namespace tindlewick::telemetry
