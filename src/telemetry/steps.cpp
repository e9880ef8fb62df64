/*
 * Binds a reporter, a clock, a process id and an identity source into one value and forwards steps
 * to the reporter. The two log overloads differ only in when the identity is read: one asks the
 * source at the call, the other passes on what the caller read before.
 */
#include "telemetry/steps.h"

#include "telemetry/identity.h"

namespace tindlewick::telemetry {

Steps::Steps(StepReporter& reporter, Clock& clock, unsigned long process_id, IdentitySource identity)
    : reporter_(&reporter), clock_(&clock), process_id_(process_id), identity_(std::move(identity)) {}

// The lambda keeps a reference to the state, not a snapshot, so a token changed later appears in
// the next report.
Steps::Steps(StepReporter& reporter, Clock& clock, unsigned long process_id, const state::AppState& state)
    : Steps(reporter, clock, process_id, [&state] { return identity_snapshot(state); }) {}

Steps Steps::with_identity(IdentitySource identity) const {
  return Steps(*reporter_, *clock_, process_id_, std::move(identity));
}

std::string Steps::new_session_id() const { return make_session_id(clock_->wall_now(), process_id_); }

TelemetryIdentity Steps::identity() const { return identity_ ? identity_() : TelemetryIdentity{}; }

void Steps::log(const std::string& session_id, const std::string& step, const std::string& status,
                const std::optional<std::string>& details) const {
  reporter_->log_step(session_id, step, status, details, identity());
}

void Steps::log(const std::string& session_id, const std::string& step, const std::string& status,
                const std::optional<std::string>& details, const TelemetryIdentity& identity) const {
  reporter_->log_step(session_id, step, status, details, identity);
}

}  // namespace tindlewick::telemetry
