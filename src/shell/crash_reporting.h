#pragma once
// Crash reports from the start of `run` on: panics in tasks and thread
// bodies are sent at once, fatal signals leave a record that is sent at the
// next start. Made on the main thread before any other thread starts; `state`
// is stored once the shared state exists and read from any thread after.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/error.h"
#include "crash_reporter/crash_report.h"
#include "crash_reporter/crash_sender.h"
#include "http/client.h"
#include "runtime/task_runner.h"
#include "state/app_state.h"

namespace tindlewick::shell {

struct CrashReporting {
  // Installs the crash hooks (a missing records folder or hooks that cannot
  // be installed are logged; the program runs without them).
  CrashReporting(http::Client& http, const std::string& version, const std::string& backend_url);

  // The records left by earlier runs, sent on `pool` (the state must be set).
  void send_pending(runtime::TaskRunner& pool);

  std::string version;
  crash_reporter::HttpCrashSender uploads;
  std::function<void(const crash_reporter::CrashReport&, const std::optional<std::string>&)> send_sync;
  Result<std::filesystem::path> records;
  // The user token is read from it once it is set.
  std::atomic<state::AppState*> state{nullptr};
};

}  // namespace tindlewick::shell
