/*
 * Posts crash reports to the backend in two ways that share one request builder. The panic path
 * stops as soon as the response head arrives, while the upload path fetches the whole answer so
 * that it can quote an error body. Both end in a log line and return nothing to the caller.
 */
#include "crash_reporter/crash_sender.h"

#include "core/logging.h"
#include "http/error_body.h"
#include "http/status_text.h"

namespace tindlewick::crash_reporter {
namespace {

TW_LOGGER("tindlewick_lib::crash_reporter");

}  // namespace

std::string crashes_url(const std::string& base) { return base + "/api/crashes"; }

http::Request crash_report_request(const std::string& base, const CrashReport& report,
                                   const std::optional<std::string>& user_token,
                                   std::chrono::milliseconds timeout) {
  http::Headers headers;
  if (user_token) headers.push_back({"X-User-Token", *user_token});
  // The replace handler swaps invalid UTF-8 for replacement characters; the default handler would
  // throw, and the report would be lost.
  auto request =
      http::post_json(crashes_url(base),
                      to_json(report).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                      std::move(headers));
  request.total_timeout = timeout;
  return request;
}

HttpCrashSender::HttpCrashSender(http::Client& client, std::string base_url)
    : client_(&client), base_url_(std::move(base_url)) {}

void HttpCrashSender::report_crash_sync(const CrashReport& report,
                                        const std::optional<std::string>& user_token) {
  const auto request = crash_report_request(base_url_, report, user_token, kPanicReportTimeout);
  // Stays 0 until a response head arrives, which is how the code below tells an answer from a
  // transport failure.
  long status = 0;
  http::ResponseHandlers handlers;
  // The head is all the panic path waits for: the body is never read.
  handlers.on_head = [&](const http::ResponseHead& head) -> Result<void> {
    status = head.status;
    // Returning an error ends the transfer after the head, so `sent` holds an error even when the
    // server answered. That is why the status is tested below and not `sent`.
    return std::unexpected(TindlewickError::io("body not read"));
  };
  auto sent = client_->send(request, handlers);
  if (status != 0) {
    log().info("[CrashReporter] Panic crash report sent (status={})", http::status_text(status));
    return;
  }
  // Reached only when no head came, so this is the client's own failure and not the "body not
  // read" error from the handler.
  const auto& failure = sent.error();
  const auto* error = std::get_if<http::Error>(&failure);
  log().warn("[CrashReporter] Failed to send panic crash report: {}",
             error != nullptr ? error->text : std::get<TindlewickError>(failure).to_string());
}

void HttpCrashSender::upload_crash_report(const CrashReport& report,
                                          const std::optional<std::string>& user_token) {
  const auto request = crash_report_request(base_url_, report, user_token, kUploadTimeout);
  auto response = http::fetch(*client_, request);
  if (!response) {
    log().warn("[CrashReporter] Failed to upload crash report (offline?): {}", response.error().text);
    return;
  }
  if (response->ok()) {
    log().info("[CrashReporter] Crash report uploaded successfully");
    return;
  }
  // The token goes along so that it can be masked if the server's answer repeats it.
  log().warn("[CrashReporter] Server returned {}: {}", http::status_text(response->status),
             http::quote_error_body(response->body, user_token.value_or("")));
}

}  // namespace tindlewick::crash_reporter
