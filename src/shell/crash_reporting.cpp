/*
 * Connects the crash hooks and the sending of stored crash records to one HTTP sender. The
 * constructor installs the hooks if a records folder is available, and send_pending later works
 * through that same folder on the pool. Both read the user token through the shared state pointer.
 */
#include "shell/crash_reporting.h"

#include "core/logging.h"
#include "crash_reporter/crash_hooks.h"
#include "crash_reporter/panic_hook.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

}  // namespace

CrashReporting::CrashReporting(http::Client& http, const std::string& version, const std::string& backend_url)
    : version(version),
      uploads(http, backend_url),
      send_sync([this](const crash_reporter::CrashReport& report, const std::optional<std::string>& token) {
        // The closure uses this object's sender, so the object must stay in place while hooks or
        // pool tasks can run.
        uploads.report_crash_sync(report, token);
      }),
      records(crash_reporter::crash_records_dir()) {
  if (!records) {
    log().warn("[CrashReporter] No folder for crash records: {}", records.error().to_string());
  } else if (auto hooks = crash_reporter::install_crash_hooks(
                 {.panic = {.app_version = version,
                            .send_sync = send_sync,
                            .user_token = [this]() -> std::optional<std::string> {
                              // A panic before the state is stored is still reported, without a
                              // token.
                              if (auto* app = state.load()) return app->user_token.get();
                              return std::nullopt;
                            }},
                  .records_dir = *records});
             !hooks) {
    log().warn("[CrashReporter] Crash hooks not installed: {}", hooks.error().to_string());
  }
}

void CrashReporting::send_pending(runtime::TaskRunner& pool) {
  if (!records) return;
  // The folder path is copied into the task, and the token is read when the task runs, not when it
  // is queued.
  pool.spawn([this, dir = *records] {
    crash_reporter::send_pending_crash_records(
        dir, {.app_version = version, .send_sync = send_sync, .user_token = state.load()->user_token.get()});
  });
}

}  // namespace tindlewick::shell
