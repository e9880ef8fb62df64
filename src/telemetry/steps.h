#pragma once
// The areas' way of reporting steps: one small value that holds the
// reporter, the clock and process id that make session ids, and how the
// identity is taken from the shared state at the moment of a report. The
// services records carry a Steps instead of the reporter, clock and process
// id apart, so every session id is made one way and every identity is the
// state's at the time it is read.
//
// Threading: any thread; a Steps only reads. Copies share the reporter and
// the clock, which must outlive them; the identity source must be callable
// from any thread with no lock of the state held.

#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "state/app_state.h"
#include "telemetry/telemetry.h"

namespace tindlewick::telemetry {

class Steps {
 public:
  using IdentitySource = std::function<TelemetryIdentity()>;

  // Reports with the identity `identity` answers at each call; an empty
  // source reports the empty identity.
  Steps(StepReporter& reporter, Clock& clock, unsigned long process_id, IdentitySource identity = {});
  // Reports with identity_snapshot(`state`) taken at each call; `state` must
  // outlive every copy.
  Steps(StepReporter& reporter, Clock& clock, unsigned long process_id, const state::AppState& state);

  // The same reporter, clock and process id with another identity source.
  Steps with_identity(IdentitySource identity) const;

  // A fresh session id: make_session_id over the clock's wall time now and
  // the process id.
  std::string new_session_id() const;
  // The identity as it is now.
  TelemetryIdentity identity() const;

  // Reports one step under `session_id` with the identity taken now.
  void log(const std::string& session_id, const std::string& step, const std::string& status,
           const std::optional<std::string>& details) const;
  // Reports one step with an identity taken earlier, for a run whose steps
  // all carry the identity it started with.
  void log(const std::string& session_id, const std::string& step, const std::string& status,
           const std::optional<std::string>& details, const TelemetryIdentity& identity) const;

  unsigned long process_id() const { return process_id_; }

 private:
  StepReporter* reporter_;
  Clock* clock_;
  unsigned long process_id_;
  IdentitySource identity_;
};

}  // namespace tindlewick::telemetry
