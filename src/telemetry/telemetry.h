#pragma once
// Step telemetry as the rest of the program sees it: fire-and-forget reports of
// one named step. The transport (a detached send to the backend) lives with
// the shell; everything else holds a StepReporter& and never waits on it.

#include <chrono>
#include <optional>
#include <string>

namespace tindlewick::telemetry {

// Who is reporting, copied by the caller from AppState at the time of the call.
struct TelemetryIdentity {
  std::optional<std::string> machine_id;
  std::optional<std::string> user_token;
  std::optional<std::string> install_id;
  bool install_id_ephemeral = false;
};

class StepReporter {
 public:
  virtual ~StepReporter() = default;
  // Reports one step; returns at once and never fails towards the caller.
  // Any thread.
  virtual void log_step(const std::string& session_id, const std::string& step, const std::string& status,
                        const std::optional<std::string>& details, const TelemetryIdentity& identity) = 0;
};

// A session id: the nanoseconds since the Unix epoch (0 when the clock reads
// earlier) and the process id, both lower-case hexadecimal without leading
// zeros, joined by a hyphen, e.g. "17a2b3c4d5e6f708-1f2e".
std::string make_session_id(std::chrono::system_clock::time_point now, unsigned long pid);

}  // namespace tindlewick::telemetry
