// What the application reports: POST /api/telemetry and POST /api/crashes.
// Both are stored as received (the user token only as "sent" and whose).

#include <httplib.h>

#include "backend/routes.h"

namespace tindlewick::backend_server {
namespace {

// Keeps an absent header apart from one sent empty: the first gives nullopt, the second an empty
// string, where get_header_value alone would give an empty string for both.
std::optional<std::string> header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

// Every field check comes before add_telemetry, so a refused report leaves no record, and the
// first failing field in checking order is the one named in the answer.
void telemetry(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  auto body = json_object_body(request);
  if (!body) return answer_error(response, body.error().status, body.error().message);
  TelemetryRecord record;
  // The slots point into `record`, so one loop checks and fills the required strings. A missing
  // key or a value that is not a string ends the request with 400.
  for (auto [key, slot] :
       {std::pair{"session_id", &record.session_id}, std::pair{"app_version", &record.app_version},
        std::pair{"os_info", &record.os_info}, std::pair{"step", &record.step},
        std::pair{"status", &record.status}}) {
    auto value = string_field(*body, key);
    if (!value) return answer_error(response, value.error().status, value.error().message);
    *slot = std::move(*value);
  }
  // string_field accepts "", so emptiness needs its own check; the other required strings may be
  // empty.
  if (record.step.empty()) return answer_error(response, 400, "Field step must not be empty");
  auto details = nullable_string_field(*body, "details");
  if (!details) return answer_error(response, details.error().status, details.error().message);
  record.details = std::move(*details);
  record.machine_id = header(request, "X-Machine-Id");
  record.install_id = header(request, "X-Install-Id");
  // Exactly "1" sets the flag; "true", an empty value or no header leaves it false.
  record.install_id_ephemeral = request.get_header_value("X-Install-Id-Ephemeral") == "1";
  // Kept apart from user_id: a token for which user_of finds nobody still counts as sent, and the
  // report is stored without a user.
  record.user_token_sent = request.has_header("X-User-Token");
  if (auto user = user_of(context, request)) record.user_id = user->id;
  record.received_at = context.now();
  const auto id = context.store.add_telemetry(record);
  answer_json(response, 200, nlohmann::ordered_json{{"id", id}});
}

// Follows the same path as telemetry, with the checks first and a single add_crash at the end.
void crashes(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
  auto body = json_object_body(request);
  if (!body) return answer_error(response, body.error().status, body.error().message);
  CrashRecord record;
  for (auto [key, slot] :
       {std::pair{"app_version", &record.app_version}, std::pair{"os_info", &record.os_info},
        std::pair{"error_type", &record.error_type}, std::pair{"error_message", &record.error_message}}) {
    auto value = string_field(*body, key);
    if (!value) return answer_error(response, value.error().status, value.error().message);
    *slot = std::move(*value);
  }
  if (record.error_type.empty()) return answer_error(response, 400, "Field error_type must not be empty");
  // Required, and a real JSON boolean: 1 or "true" is answered 400.
  auto gpu_enabled = bool_field(*body, "gpu_enabled");
  if (!gpu_enabled) return answer_error(response, gpu_enabled.error().status, gpu_enabled.error().message);
  record.gpu_enabled = *gpu_enabled;
  // These may be absent or null. context_json must itself be a JSON string: "{\"a\":1}" is
  // accepted as text, while a nested object is answered 400.
  for (auto [key, slot] :
       {std::pair{"gpu_backend", &record.gpu_backend}, std::pair{"stack_trace", &record.stack_trace},
        std::pair{"context_json", &record.context_json}}) {
    auto value = nullable_string_field(*body, key);
    if (!value) return answer_error(response, value.error().status, value.error().message);
    *slot = std::move(*value);
  }
  record.user_token_sent = request.has_header("X-User-Token");
  if (auto user = user_of(context, request)) record.user_id = user->id;
  record.received_at = context.now();
  const auto id = context.store.add_crash(record);
  answer_json(response, 200, nlohmann::ordered_json{{"id", id}});
}

}  // namespace

// The lambdas keep a reference to `context`, so it must outlive the server that the routes are
// registered with.
void add_intake_routes(RouteTable& routes, ServerContext& context) {
  routes.post("/api/telemetry", [&context](const auto& rq, auto& rs) { telemetry(context, rq, rs); });
  routes.post("/api/crashes", [&context](const auto& rq, auto& rs) { crashes(context, rq, rs); });
}

}  // namespace tindlewick::backend_server
