#pragma once
// One telemetry report as it goes on the wire: the JSON body (keys in this
// order: session_id, app_version, os_info, step, status, details) and the
// identity headers, each only when its value is held, in this order:
//   X-Machine-Id, X-User-Token, X-Install-Id, X-Install-Id-Ephemeral "1"
//   (the last only with an install id that was not stored on disk).
// Pure; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "http/client.h"
#include "telemetry/telemetry.h"

namespace tindlewick::telemetry {

struct TelemetryPayload {
  std::string session_id;
  std::string app_version;
  std::string os_info;
  std::string step;
  std::string status;
  // Null when the caller has none.
  std::optional<std::string> details;
};

// The compact JSON text, in declared key order (details null when absent).
std::string payload_json(const TelemetryPayload& payload);

http::Headers identity_headers(const TelemetryIdentity& identity);

// Details as they may leave the machine: every "nonce=<value>" (the browser
// sign-in's secret, up to the next '&', blank or quote) becomes
// "nonce=[redacted]", key-like strings ("sk-...") and the user token are
// masked, and the text is cut to 2 KiB with "…".
std::string redact_details(std::string_view details, std::string_view user_token = {});

}  // namespace tindlewick::telemetry
