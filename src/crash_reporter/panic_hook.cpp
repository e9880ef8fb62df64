/*
 * Turns an escaped exception into a log line and, when a sender is configured, a crash report sent
 * from the failing thread. The options sit behind a shared pointer to a constant object:
 * configuring swaps the pointer, and each report works on its own copy of it, so a swap doesn't
 * disturb a report under way. The worker pool's escape handler is a thin wrapper that leads into
 * the same path.
 */
#include "crash_reporter/panic_hook.h"

#include <execinfo.h>
#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "core/logging.h"

namespace tindlewick::crash_reporter {
namespace {

TW_LOGGER("tindlewick_lib::crash_reporter");

// Lock: held only to copy or replace the pointer, never across a report.
std::mutex options_mutex;
std::shared_ptr<const PanicReportOptions> current_options;

std::shared_ptr<const PanicReportOptions> options() {
  std::lock_guard lock(options_mutex);
  return current_options;
}

}  // namespace

void configure_panic_reports(PanicReportOptions options) {
  // Built before the lock is taken, so the allocation doesn't hold up a thread that is reporting.
  auto next = std::make_shared<const PanicReportOptions>(std::move(options));
  std::lock_guard lock(options_mutex);
  current_options = std::move(next);
}

std::string current_backtrace() {
  // Deeper stacks are cut to the innermost 64 frames, beginning with this function's own.
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  std::string out;
  // One allocated block holds all the strings, so a single free releases it. It is null when the
  // allocation fails, and the raw frame addresses are printed instead.
  char** symbols = ::backtrace_symbols(frames, count);
  for (int i = 0; i < count; ++i) {
    out += fmt::format("{:>3}: ", i);
    out += symbols != nullptr ? symbols[i] : fmt::format("{}", frames[i]);
    out += '\n';
  }
  std::free(symbols);  // NOLINT: backtrace_symbols allocates with malloc
  return out;
}

CrashReport panic_report(std::string_view app_version, std::string_view message, std::string_view location,
                         std::string stack_trace) {
  // Read once, so that gpu_enabled and the context's `use_gpu` agree even if the file changes
  // meanwhile.
  const bool use_gpu = read_use_gpu_from_disk();
  CrashContext context;
  context.use_gpu = use_gpu;
  context.system_info = collect_system_info();
  CrashReport report;
  report.app_version = std::string(app_version);
  report.os_info = collect_os_info();
  report.gpu_enabled = use_gpu;
  report.error_type = "panic";
  report.error_message = fmt::format("{} at {}", message, location);
  report.stack_trace = std::move(stack_trace);
  report.context_json = context_json_text(context);
  return report;
}

void report_panic(std::string_view message, std::string_view location) noexcept {
  try {
    auto trace = current_backtrace();
    // Logged before the options are looked at, so a panic leaves a trace even when no sender is
    // configured or sending fails.
    log().error("[PANIC] {} at {}", message, location);
    const auto configured = options();
    if (!configured || !configured->send_sync) return;
    // Without a token function, or with no token in memory, the report still goes out, with an
    // empty token.
    const auto token = configured->user_token ? configured->user_token() : std::nullopt;
    configured->send_sync(panic_report(configured->app_version, message, location, std::move(trace)), token);
  } catch (...) {
    // The report of a failure must not become one.
  }
}

std::function<void(const std::string&)> panic_escape_handler() {
  return [](const std::string& description) { report_panic(description, "worker task"); };
}

}  // namespace tindlewick::crash_reporter
