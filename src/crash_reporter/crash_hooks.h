#pragma once
// The process-wide crash hooks, installed once at the very start of the
// process, and the record they leave behind, sent at the next start.
//
// install_crash_hooks:
// - configures the panic reports (panic_hook.h) for the catch-alls around
//   tasks and thread bodies, and sets core's thread-guard hooks: an escape
//   from a guarded thread body is reported as a panic, and every guarded
//   thread gets an alternate signal stack of its own when it starts;
// - opens this process's record file "crash-<pid>-<start ns>.record" in the
//   records folder in advance (created 0600, empty; removed again at a
//   normal exit);
// - std::set_terminate: keeps the text of the escaping exception, writes a
//   line to stderr and aborts, so the abort handler below records it;
// - SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: a handler on an alternate
//   stack (the installing thread's, or the guarded thread's own; a thread
//   started without run_guarded handles a signal on its normal stack) that
//   writes only a minimal record (fatal_record.h) to the file opened in
//   advance, then puts the default action back and re-raises, so the
//   process dies with the signal as it would have. Only the first failing
//   thread writes; another one waits briefly for it, then dies the same way.
// Call it once, from the main thread, before other threads exist. It fails
// (and the signal handlers still go in) when the record file cannot be
// opened; fatal crashes then leave only the stderr line.
//
// send_pending_crash_records, at the next start, off the main loop: every
// non-empty record file other than this process's own becomes one "panic" crash report
// sent with the blocking sender, then the file is removed whatever the
// answer (nothing is retried). A damaged or truncated record is removed with
// the warn line "[CrashReporter] Discarded damaged crash record {}: {}". An
// empty file of a process that no longer runs is removed silently.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "crash_reporter/crash_report.h"
#include "crash_reporter/panic_hook.h"

namespace tindlewick::crash_reporter {

// "crashes" in the application data folder. Not created here.
Result<std::filesystem::path> crash_records_dir();

struct CrashHookOptions {
  PanicReportOptions panic;
  // Created when missing.
  std::filesystem::path records_dir;
};

Result<void> install_crash_hooks(CrashHookOptions options);

struct PendingCrashOptions {
  std::string app_version;
  // The blocking sender (HttpCrashSender::report_crash_sync in the app).
  std::function<void(const CrashReport&, const std::optional<std::string>&)> send_sync;
  // The user token restored for this start, if any.
  std::optional<std::string> user_token;
};

// Sends and removes the pending records (see above); returns how many
// reports were sent. A missing folder has none.
int send_pending_crash_records(const std::filesystem::path& records_dir, const PendingCrashOptions& options);

}  // namespace tindlewick::crash_reporter
