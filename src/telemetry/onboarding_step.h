#pragma once
// Steps the pages report: the IPC command `log_onboarding_step` {step,
// details (string or null)}, answered with null. Each call logs info
// "[Telemetry] Onboarding: {step} {details}" (the empty string for null
// details) and reports the step with the status "completed" under a fresh
// session id. It cannot fail once its arguments are read.
//
// Threading: runs on the main loop (it only copies and spawns).

#include <optional>
#include <string>

#include "ipc/command.h"
#include "telemetry/steps.h"

namespace tindlewick::telemetry {

// The identity is the one `steps` answers at the call.
void log_onboarding_step(const Steps& steps, const std::string& step,
                         const std::optional<std::string>& details);

// Bound to `steps`, which must outlive the command.
ipc::Command log_onboarding_step_command(const Steps& steps);

}  // namespace tindlewick::telemetry
