#include "telemetry/onboarding_step.h"

#include "core/logging.h"
#include "telemetry/telemetry_payload.h"

namespace tindlewick::telemetry {
namespace {

TW_LOGGER("tindlewick_lib::telemetry");

}  // namespace

void log_onboarding_step(const Steps& steps, const std::string& step,
                         const std::optional<std::string>& details) {
  const auto identity = steps.identity();
  const auto session_id = steps.new_session_id();
  // The pages pass error texts that may hold a nonce, part of a key or the
  // token: the log line shows the details as the report sends them.
  log().info("[Telemetry] Onboarding: {} {}", step,
             redact_details(details.value_or(""), identity.user_token.value_or("")));
  steps.log(session_id, step, "completed", details, identity);
}

ipc::Command log_onboarding_step_command(const Steps& steps) {
  return ipc::make_command(
      "log_onboarding_step",
      [&steps](std::string step, std::optional<std::string> details) {
        log_onboarding_step(steps, step, details);
      },
      ipc::required("step", json_read::read_string), ipc::optional("details", json_read::read_string));
}

}  // namespace tindlewick::telemetry
