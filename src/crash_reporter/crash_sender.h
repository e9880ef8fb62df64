#pragma once
// The two ways a crash report reaches the backend (POST {base}/api/crashes,
// the report as JSON in its declared key order, X-User-Token when a token is
// given and no other identity header):
// - report_crash_sync: the panic path and the record of a fatal crash sent
//   at the next start. Whole-request time-out 5 s; logs info
//   "[CrashReporter] Panic crash report sent (status={})" for an answer of
//   any status, warn "[CrashReporter] Failed to send panic crash report: {}"
//   for a transport failure; the body is not read.
// - upload_crash_report: the dictation pipeline's own reports, which it runs
//   in a task of its own. Whole-request time-out 10 s; logs info
//   "[CrashReporter] Crash report uploaded successfully" for 2xx, warn
//   "[CrashReporter] Server returned {}: {}" with the status and the (cut,
//   masked) body otherwise, warn "[CrashReporter] Failed to upload crash
//   report (offline?): {}" for a transport failure.
// Nothing is retried, queued or stored; no failure reaches the caller.
//
// Threading: both block the calling thread until the request ends; any
// thread, several at once. Never on the GTK main loop.

#include <optional>
#include <string>

#include "crash_reporter/crash_report.h"
#include "http/client.h"

namespace tindlewick::crash_reporter {

inline constexpr std::chrono::seconds kPanicReportTimeout{5};
inline constexpr std::chrono::seconds kUploadTimeout{10};

// The address of crash reports: `base` followed by "/api/crashes".
std::string crashes_url(const std::string& base);

// The request both senders make, with the given whole-request time-out.
http::Request crash_report_request(const std::string& base, const CrashReport& report,
                                   const std::optional<std::string>& user_token,
                                   std::chrono::milliseconds timeout);

class HttpCrashSender final : public CrashUploader {
 public:
  // `base_url` is the backend base address (the program's, read once at
  // start); `client` must outlive the sender.
  HttpCrashSender(http::Client& client, std::string base_url);

  void report_crash_sync(const CrashReport& report, const std::optional<std::string>& user_token);
  void upload_crash_report(const CrashReport& report, const std::optional<std::string>& user_token) override;

 private:
  http::Client* client_;
  std::string base_url_;
};

}  // namespace tindlewick::crash_reporter
