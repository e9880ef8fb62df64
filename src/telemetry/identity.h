#pragma once
// The telemetry identity every reporter hands to log_step, copied from the
// shared state: the machine id, the user token, the install id and
// `install_id_ephemeral`. The one place that knows which fields make it up.
// Any thread; call with no lock of the state held.

#include <mutex>

#include "state/app_state.h"
#include "telemetry/telemetry.h"

namespace tindlewick::telemetry {

// Each field copied under its own lock, taken and released one after another.
inline TelemetryIdentity identity_snapshot(const state::AppState& state) {
  return TelemetryIdentity{state.machine_id.get(), state.user_token.get(), state.install_id.get(),
                           state.install_id_ephemeral.load(std::memory_order_acquire)};
}

// The same fields under the locks of the machine id, the user token and the
// install id, taken one inside the other in that order and released in
// reverse, so the three texts are one consistent snapshot.
inline TelemetryIdentity identity_snapshot_nested(const state::AppState& state) {
  std::lock_guard machine(state.machine_id.mutex);
  std::lock_guard token(state.user_token.mutex);
  std::lock_guard install(state.install_id.mutex);
  return TelemetryIdentity{state.machine_id.value, state.user_token.value, state.install_id.value,
                           state.install_id_ephemeral.load(std::memory_order_acquire)};
}

}  // namespace tindlewick::telemetry
