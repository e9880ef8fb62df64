#include "telemetry/telemetry_payload.h"

#include <nlohmann/json.hpp>

#include "http/error_body.h"

namespace tindlewick::telemetry {

std::string payload_json(const TelemetryPayload& payload) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["session_id"] = payload.session_id;
  j["app_version"] = payload.app_version;
  j["os_info"] = payload.os_info;
  j["step"] = payload.step;
  j["status"] = payload.status;
  j["details"] = payload.details ? nlohmann::ordered_json(*payload.details) : nlohmann::ordered_json(nullptr);
  // Texts that are not UTF-8 (a device name, an error of the system) are
  // sent with replacement characters rather than dropping the report.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

http::Headers identity_headers(const TelemetryIdentity& identity) {
  http::Headers headers;
  if (identity.machine_id) headers.push_back({"X-Machine-Id", *identity.machine_id});
  if (identity.user_token) headers.push_back({"X-User-Token", *identity.user_token});
  if (identity.install_id) {
    headers.push_back({"X-Install-Id", *identity.install_id});
    if (identity.install_id_ephemeral) headers.push_back({"X-Install-Id-Ephemeral", "1"});
  }
  return headers;
}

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
    if (end > found + key.size()) out.append(mark);
    at = end;
  }
  return http::quote_error_body(out, user_token);
}

}  // namespace tindlewick::telemetry
