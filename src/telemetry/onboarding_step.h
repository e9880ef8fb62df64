#pragma once
// Steps the pages report: the IPC command `log_onboarding_step` {step,
// details (string or null)}, answered with null. Each call logs info
// "[Telemetry] Onboarding: {step} {details}" (the empty string for null
// details) and reports the step with the status "completed" under a fresh
// session id. It cannot fail once its arguments are read.
//
// Threading: runs on the main loop (it only copies and spawns).

#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "ipc/command.h"
#include "telemetry/telemetry.h"

namespace tindlewick::telemetry {

struct OnboardingServices {
  StepReporter& reporter;
  // Copies of the identity values held by the shared state, taken at the
  // call.
  std::function<TelemetryIdentity()> identity;
  Clock& clock;
  unsigned long process_id;
};

void log_onboarding_step(OnboardingServices& services, const std::string& step,
                         const std::optional<std::string>& details);

// Bound to `services`, which must outlive the command.
ipc::Command log_onboarding_step_command(OnboardingServices& services);

}  // namespace tindlewick::telemetry
