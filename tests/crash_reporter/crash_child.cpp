// A process that fails on purpose, for the crash tests:
//   crash_child <records folder> <mode>
// with TINDLEWICK_BACKEND_URL naming the backend. It installs the crash hooks
// as the application does, then:
//   task-panic    a worker task throws; a later task runs; exit 0
//   thread-panic  a guarded thread body throws; exit 0
//   thread-overflow  a guarded thread body overflows its stack (SIGSEGV,
//                 handled on the thread's own alternate stack)
//   terminate     an exception escapes a thread body (std::terminate)
//   segv          writes to an unmapped address (0x10)
//   abort         calls std::abort
// Exit 3 means the process went on after something that should have ended it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "cloud/backend_url.h"
#include "core/thread_guard.h"
#include "crash_reporter/crash_hooks.h"
#include "crash_reporter/crash_sender.h"
#include "http/client_curl.h"
#include "runtime/worker_pool.h"

using namespace tindlewick;

namespace {

// Recurses until the stack's guard page stops it.
int overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth > (1 << 30)) return frame[0];
  return overflow(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[2];
  http::CurlClient client(system_clock());
  crash_reporter::HttpCrashSender sender(client, cloud::backend_url());
  crash_reporter::CrashHookOptions options;
  options.records_dir = argv[1];
  options.panic.app_version = "0.6.17";
  options.panic.send_sync = [&](const crash_reporter::CrashReport& report,
                                const std::optional<std::string>& token) {
    sender.report_crash_sync(report, token);
  };
  options.panic.user_token = [] { return std::optional<std::string>("child-token"); };
  if (!crash_reporter::install_crash_hooks(options)) return 4;

  if (mode == "task-panic") {
    bool later_task_ran = false;
    {
      runtime::WorkerPool pool(4, std::chrono::seconds(10), crash_reporter::panic_escape_handler());
      pool.spawn([] { throw std::runtime_error("boom in a task"); });
      pool.wait_idle();
      pool.spawn([&] { later_task_ran = true; });
      pool.wait_idle();
    }
    return later_task_ran ? 0 : 5;
  }
  if (mode == "thread-panic") {
    std::thread([] {
      run_guarded("test thread", [] { throw std::logic_error("boom in a thread"); });
    }).join();
    return 0;
  }
  if (mode == "thread-overflow") {
    std::thread([] { run_guarded("test thread", [] { std::printf("%d\n", overflow(0)); }); }).join();
    return 3;
  }
  if (mode == "terminate") {
    std::thread([] { throw std::runtime_error("escaped the thread"); }).join();
    return 3;
  }
  if (mode == "segv") {
    // An address in the unmapped first page, so the record carries it.
    volatile std::uintptr_t nowhere = 0x10;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    return 3;
  }
  if (mode == "abort") {
    std::abort();
  }
  return 2;
}
