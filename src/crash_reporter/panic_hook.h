#pragma once
// Panics: an exception that escapes a task or a thread body. The catch-all
// around every task (runtime::WorkerPool's escape handler) and every thread
// body (core's `run_guarded`, whose panic hook install_crash_hooks sets)
// hands what escaped to `report_panic`, which logs it,
// sends a "panic" crash report synchronously, and returns, so that the
// process goes on.
//
// The report is built only from outside the running application's state:
// the `use_gpu` setting read from the settings file, the machine facts, and
// the user token as the configured function gives it. That function must
// return the token already in memory at once: never the keychain (it may
// wait on an unlock prompt) and never under a lock that a failing thread may
// hold. The panic path is bounded by the 5 s time-out of the blocking sender.
//
// Threading: report_panic from any thread, several at once; each blocks its
// own thread for at most the sender's time-out. configure_panic_reports from
// any thread (start-up, tests); a report in progress keeps the options it
// started with.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/thread_guard.h"
#include "crash_reporter/crash_report.h"

namespace tindlewick::crash_reporter {

struct PanicReportOptions {
  std::string app_version;
  // Sends one report and waits for the answer (the app passes
  // HttpCrashSender::report_crash_sync). Empty: panics are only logged.
  std::function<void(const CrashReport&, const std::optional<std::string>&)> send_sync;
  // The user token already held in memory, if any (see above). Empty: none.
  std::function<std::optional<std::string>()> user_token;
};

// Replaces the options of every later report_panic.
void configure_panic_reports(PanicReportOptions options);

// The report of a panic: error_type "panic", error_message "{message} at
// {location}", the given stack trace, gpu_enabled and the context's `use_gpu`
// from the settings file, `system_info` in the context. Pure apart from the
// disk and machine reads.
CrashReport panic_report(std::string_view app_version, std::string_view message, std::string_view location,
                         std::string stack_trace);

// Logs error "[PANIC] {message} at {location}", then sends the report with
// a backtrace of the calling thread. Never throws.
void report_panic(std::string_view message, std::string_view location) noexcept;

// The backtrace of the calling thread, one frame per line.
std::string current_backtrace();

// The escape handler of runtime::WorkerPool: reports the description of what
// escaped a task as a panic at "worker task".
std::function<void(const std::string&)> panic_escape_handler();

}  // namespace tindlewick::crash_reporter
