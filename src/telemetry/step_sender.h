#pragma once
// The StepReporter of the running application: each report is one POST of
// its payload to {base}/api/telemetry with the identity headers
// (telemetry_payload.h), sent by a task of its own on the runtime.
//
// - log_step only builds the payload (details redacted, app version and
//   os_info filled in) and spawns; it never waits and never fails.
// - At most `max_in_flight` reports are on their way at once; a report
//   beyond that is dropped at once and counted, with the debug line
//   "[Telemetry] Dropped report {step}: {n} already in flight ({total}
//   dropped so far)".
// - Each request has a whole-request time-out of 5 s. The answer, of any
//   status, is ignored and nothing is logged for it; a transport failure
//   logs debug "[Telemetry] Failed to send (offline?): {}". Nothing is
//   retried, queued or stored.
//
// Threading: log_step from any thread, inside or outside a task. The
// destructor waits for the reports in flight (each bounded by its
// time-out); destroy the sender before the runner and the client.
// Lock: one mutex guards the in-flight count; never held across a send.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include "http/client.h"
#include "runtime/task_runner.h"
#include "telemetry/telemetry.h"

namespace tindlewick::telemetry {

inline constexpr std::chrono::seconds kTelemetryTimeout{5};

struct StepSenderOptions {
  // The running version, sent as `app_version`.
  std::string app_version;
  // The backend base address (the program's, read once at start);
  // "/api/telemetry" is appended.
  std::string base_url;
  std::size_t max_in_flight = 32;
  std::chrono::milliseconds timeout = kTelemetryTimeout;
};

class HttpStepReporter final : public StepReporter {
 public:
  // `client` and `runner` must outlive the reporter.
  HttpStepReporter(http::Client& client, runtime::TaskRunner& runner, StepSenderOptions options);
  ~HttpStepReporter() override;
  HttpStepReporter(const HttpStepReporter&) = delete;
  HttpStepReporter& operator=(const HttpStepReporter&) = delete;

  void log_step(const std::string& session_id, const std::string& step, const std::string& status,
                const std::optional<std::string>& details, const TelemetryIdentity& identity) override;

  // Reports dropped so far because too many were in flight.
  std::size_t dropped() const;

 private:
  void send(const http::Request& request);

  http::Client* client_;
  runtime::TaskRunner* runner_;
  const StepSenderOptions options_;
  const std::string os_info_;

  mutable std::mutex mutex_;
  std::condition_variable settled_;
  std::size_t in_flight_ = 0;  // guarded by mutex_
  std::size_t dropped_ = 0;    // guarded by mutex_
};

}  // namespace tindlewick::telemetry
