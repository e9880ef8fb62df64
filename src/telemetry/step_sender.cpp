/*
 * Sends telemetry reports as background HTTP posts, with a cap on how many run at once. log_step
 * takes a slot under the mutex, builds the request outside it and spawns a task that runs send.
 * The slot goes back at the end of send, or in log_step's catch block when building or spawning
 * throws. The destructor waits for the count to reach zero, because the tasks use the reporter
 * through a raw pointer.
 */
#include "telemetry/step_sender.h"

#include "core/logging.h"
#include "crash_reporter/crash_report.h"
#include "telemetry/telemetry_payload.h"

namespace tindlewick::telemetry {
namespace {

TW_LOGGER("tindlewick_lib::telemetry");

}  // namespace

HttpStepReporter::HttpStepReporter(http::Client& client, runtime::TaskRunner& runner,
                                   StepSenderOptions options)
    : client_(&client),
      runner_(&runner),
      options_(std::move(options)),
      os_info_(crash_reporter::collect_os_info()) {}

HttpStepReporter::~HttpStepReporter() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [&] { return in_flight_ == 0; });
}

std::size_t HttpStepReporter::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void HttpStepReporter::log_step(const std::string& session_id, const std::string& step,
                                const std::string& status, const std::optional<std::string>& details,
                                const TelemetryIdentity& identity) {
  {
    std::unique_lock lock(mutex_);
    // The check and the increment below happen under one lock, so two callers racing for the last
    // slot cannot both get it.
    if (in_flight_ >= options_.max_in_flight) {
      const auto total = ++dropped_;
      const auto busy = in_flight_;
      lock.unlock();
      log().debug("[Telemetry] Dropped report {}: {} already in flight ({} dropped so far)", step, busy,
                  total);
      return;
    }
    ++in_flight_;
  }
  try {
    TelemetryPayload payload{session_id, options_.app_version, os_info_, step, status, std::nullopt};
    if (details) payload.details = redact_details(*details, identity.user_token.value_or(""));
    auto request = http::post_json(options_.base_url + "/api/telemetry", payload_json(payload),
                                   identity_headers(identity));
    request.total_timeout = options_.timeout;
    runner_->spawn([this, request = std::move(request)] { send(request); });
  } catch (...) {
    // Out of memory or no thread to run on: the report is lost, the caller
    // never learns of it.
    std::lock_guard lock(mutex_);
    --in_flight_;
    settled_.notify_all();
  }
}

void HttpStepReporter::send(const http::Request& request) {
  http::ResponseHandlers handlers;
  // The answer is not looked at: stop at its head.
  bool answered = false;
  handlers.on_head = [&](const http::ResponseHead&) -> Result<void> {
    answered = true;
    return std::unexpected(TindlewickError::io("answer ignored"));
  };
  try {
    auto sent = client_->send(request, handlers);
    // The head handler's own error also ends the send as a failure, so `answered` separates that
    // case from a transport that never delivered a head.
    if (!sent && !answered) {
      const auto* error = std::get_if<http::Error>(&sent.error());
      log().debug("[Telemetry] Failed to send (offline?): {}",
                  error != nullptr ? error->text : std::get<TindlewickError>(sent.error()).to_string());
    }
  } catch (...) {
    log().debug("[Telemetry] Failed to send (offline?): unexpected failure");
  }
  // Notifying with the lock held keeps a waiting destructor from going on, and destroying
  // settled_, before notify_all has returned.
  std::lock_guard lock(mutex_);
  --in_flight_;
  settled_.notify_all();
}

}  // namespace tindlewick::telemetry
