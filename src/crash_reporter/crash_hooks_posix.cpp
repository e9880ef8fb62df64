// The crash hooks over POSIX signals, sigaltstack and glibc's backtrace.

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>

#include "core/app_paths.h"
#include "core/logging.h"
#include "core/thread_guard.h"
#include "crash_reporter/crash_hooks.h"
#include "crash_reporter/fatal_record.h"

namespace tindlewick::crash_reporter {
namespace {

// Every signal handled here ends up in on_fatal_signal, including the one raised by std::abort in
// on_terminate, so both paths share one record writer.
TW_LOGGER("tindlewick_lib::crash_reporter");

// SIGABRT is in the list because std::abort raises it; that is how an uncaught exception gets from
// on_terminate into a record.
constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Bounds the frame array that on_fatal_signal keeps on its stack: 64 pointers are 512 bytes on a
// 64-bit system. A deeper call chain loses its outermost frames.
constexpr int kMaxFrames = 64;

// What the handlers use, all set before they are installed.
int record_fd = -1;
// Empty until a record file has been opened, which remove_own_record_at_exit takes as nothing to
// remove.
char record_path[4096] = {};
// A forked child inherits these variables and the exit hook but has another pid. Comparing this
// with getpid() keeps the child from unlinking its parent's file.
pid_t owner_pid = 0;
char terminate_message[kFatalMessageMaxBytes + 1] = {};
// Set only once terminate_message is complete and null-terminated, so a handler that reads true
// can use the text.
std::atomic<bool> have_terminate_message{false};
// 0: no crash yet; 1: a thread is writing the record; 2: written.
std::atomic<int> record_state{0};
// 65536 bytes. It must hold the handler's frame array and the line buffer of write_fatal_record as
// well as what backtrace needs.
constexpr std::size_t kAlternateStackBytes = 1 << 16;
alignas(16) char alternate_stack[kAlternateStackBytes];

// A guarded thread's own alternate stack, freed (after it is switched off)
// when the thread ends.
struct ThreadAlternateStack {
  std::unique_ptr<char[]> memory;
  ~ThreadAlternateStack() {
    // No memory means this thread's stack was not set up here, so whatever setting it has is left
    // alone.
    if (!memory) return;
    stack_t off{};
    // The destructor body runs before `memory` is destroyed, so the kernel stops using the block
    // before it is freed.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  }
};
thread_local ThreadAlternateStack thread_alternate_stack;

// The thread-start hook: an alternate stack for a thread that has none.
void give_thread_alternate_stack() noexcept {
  stack_t current{};
  // A null first argument only queries. With SS_DISABLE clear the thread already has an alternate
  // stack, which is kept.
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  // The function is noexcept, so a throwing new would end the process; with nothrow the thread
  // just goes on without an alternate stack.
  auto memory = std::unique_ptr<char[]>(new (std::nothrow) char[kAlternateStackBytes]);
  if (!memory) return;
  stack_t stack{};
  stack.ss_sp = memory.get();
  stack.ss_size = kAlternateStackBytes;
  // Ownership moves to the thread only when the kernel accepted the stack; otherwise the local
  // pointer frees it. Moving the pointer does not move the block, so ss_sp stays valid.
  if (::sigaltstack(&stack, nullptr) == 0) thread_alternate_stack.memory = std::move(memory);
}

void wait_briefly_for_record() noexcept {
  // Another thread is writing; give it up to 2 s before this one dies too.
  for (int i = 0; i < 200 && record_state.load() != 2; ++i) {
    // 10,000,000 ns is 10 ms, and 200 rounds of it make the 2 s limit. An interrupted sleep only
    // shortens the wait.
    timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// A signal is blocked while its handler runs, so without the unblocking the raise would stay
// pending and the process would leave through _exit, with an exit code (139 for SIGSEGV, 128 + 11)
// instead of a death by signal.
void die_with(int signal_number) noexcept {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

// si_addr holds a fault address for these signals only. For SIGABRT the same bytes of siginfo_t
// can hold the sender's pid and uid.
bool is_fault_signal(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
         signal_number == SIGFPE;
}

void on_fatal_signal(int signal_number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  int expected = 0;
  // Exactly one thread can change 0 to 1 and become the writer. If the writer itself fails with a
  // different signal, it finds 1 here, waits out the limit and dies rather than starting a second
  // record.
  if (record_state.compare_exchange_strong(expected, 1)) {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    const auto address = is_fault_signal(signal_number) && info != nullptr
                             ? reinterpret_cast<std::uintptr_t>(info->si_addr)
                             : std::uintptr_t{0};
    write_fatal_record(record_fd, static_cast<int>(owner_pid), signal_number, address,
                       have_terminate_message.load() ? terminate_message : nullptr, frames, count);
    // Must follow the write: it releases the waiting threads, and the first of them to reach
    // die_with ends the whole process, which would cut off an unfinished record.
    record_state.store(2);
  } else {
    wait_briefly_for_record();
  }
  errno = saved_errno;
  die_with(signal_number);
}

void write_stderr(const char* text) noexcept {
  const auto length = std::strlen(text);
  [[maybe_unused]] const auto wrote = ::write(STDERR_FILENO, text, length);
}

[[noreturn]] void on_terminate() noexcept {
  std::string text = "std::terminate called without an active exception";
  if (auto escaping = std::current_exception()) {
    try {
      // Rethrowing is the way to reach the exception's type; only a std::exception offers a text
      // through what().
      std::rethrow_exception(escaping);
    } catch (const std::exception& e) {
      text = std::string("std::terminate: uncaught exception: ") + e.what();
    } catch (...) {
      text = "std::terminate: uncaught exception of unknown type";
    }
  }
  // A longer text is cut. The array has one byte more than the maximum, so the terminator fits
  // even at full length.
  const auto length = std::min(text.size(), kFatalMessageMaxBytes);
  std::memcpy(terminate_message, text.data(), length);
  terminate_message[length] = '\0';
  have_terminate_message.store(true);
  write_stderr("[PANIC] ");
  write_stderr(terminate_message);
  write_stderr("\n");
  // Raises SIGABRT, whose handler puts terminate_message into the record, so the text has to be
  // stored before this call.
  std::abort();
}

void remove_own_record_at_exit() {
  // A normal exit: nothing was recorded (a fatal signal never returns here).
  if (record_state.load() == 0 && record_path[0] != '\0' && ::getpid() == owner_pid) ::unlink(record_path);
}

// "crash-<pid>-<start>.record": the pid of the process that wrote it.
std::optional<int> record_owner(const std::filesystem::path& file) {
  const auto name = file.filename().string();
  constexpr std::string_view prefix = "crash-", suffix = ".record";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  // The prefix ends in '-' and the suffix starts with '.', so they cannot overlap and the length
  // cannot go below zero. For "crash-812-1700.record" this gives "812-1700", and the next line
  // "812".
  auto middle = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  middle = middle.substr(0, middle.find('-'));
  int pid = 0;
  const auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
  // Refuses an empty or overlong number, trailing characters as in "812x", and zero or negative
  // pids, which kill would take as process groups.
  if (ec != std::errc{} || end != middle.data() + middle.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists but
// belongs to another user.
bool process_runs(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

Result<std::filesystem::path> crash_records_dir() { return TW_TRY(app_data_dir()) / "crashes"; }

Result<void> install_crash_hooks(CrashHookOptions options) {
  configure_panic_reports(std::move(options.panic));
  set_thread_guard_hooks({.on_panic = report_panic, .on_thread_start = give_thread_alternate_stack});
  // backtrace() loads its unwinder on first use; do that now, not in a
  // signal handler.
  void* warm[4];
  ::backtrace(warm, 4);

  owner_pid = ::getpid();
  // Keeps a failure for the return value while the signal handlers below are still installed.
  Result<void> outcome;
  std::error_code ec;
  std::filesystem::create_directories(options.records_dir, ec);
  // The start time keeps a later process that gets the same pid from
  // overwriting a record still waiting to be sent.
  const auto started = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  const auto path = (options.records_dir /
                     ("crash-" + std::to_string(owner_pid) + "-" + std::to_string(started) + ".record"))
                        .string();
  // An equal size is refused too, because the copy below includes the terminating null.
  if (path.size() >= sizeof(record_path)) {
    outcome = std::unexpected(TindlewickError::io("crash record path too long"));
  } else {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      outcome = std::unexpected(TindlewickError::io_os(errno));
    } else {
      // On a repeated call the earlier descriptor is closed before it is replaced.
      if (record_fd >= 0) ::close(record_fd);
      record_fd = fd;
      std::memcpy(record_path, path.c_str(), path.size() + 1);
      static bool exit_hook_added = false;
      if (!exit_hook_added) exit_hook_added = std::atexit(remove_own_record_at_exit) == 0;
    }
  }

  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = kAlternateStackBytes;
  ::sigaltstack(&stack, nullptr);
  for (int signal_number : kFatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    // SA_ONSTACK makes the handler use the alternate stack, without which a stack overflow would
    // leave it no room to run. SA_SIGINFO supplies the siginfo_t with the fault address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
  std::set_terminate(on_terminate);
  if (!outcome) log().warn("[CrashReporter] No crash record file {}: {}", path, outcome.error().to_string());
  return outcome;
}

int send_pending_crash_records(const std::filesystem::path& records_dir, const PendingCrashOptions& options) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(records_dir, ec);
  if (ec) return 0;
  // Collected first because the second loop removes files, and whether a running directory
  // iteration notices such changes is unspecified.
  std::vector<std::pair<std::filesystem::path, int>> records;
  for (const auto& entry : entries) {
    const auto owner = record_owner(entry.path());
    // The comparison is textual, so records_dir has to be spelled as it was given to
    // install_crash_hooks for this to match.
    if (owner && entry.path().string() != record_path) records.emplace_back(entry.path(), *owner);
  }
  int sent = 0;
  for (const auto& [file, owner] : records) {
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    // The extra byte lets parse_fatal_record see that a file is over the limit without reading all
    // of it.
    std::string text(kFatalRecordMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    in.close();
    if (text.empty()) {
      // The file of a process that ended normally without removing it, or
      // of one that is still running.
      if (!process_runs(owner)) std::filesystem::remove(file, ec);
      continue;
    }
    auto record = parse_fatal_record(text);
    // Removed before sending, so a record that brings the process down during the upload is not
    // met again at the next start.
    std::filesystem::remove(file, ec);
    if (!record) {
      log().warn("[CrashReporter] Discarded damaged crash record {}: {}", file.filename().string(),
                 record.error());
      continue;
    }
    log().info("[CrashReporter] Sending the crash record of process {} ({})", record->pid,
               signal_name(record->signal_number));
    if (options.send_sync) {
      // This is the setting at the time of sending; the record does not hold the one in force at
      // the crash.
      const bool use_gpu = read_use_gpu_from_disk();
      options.send_sync(crash_report_from_record(*record, options.app_version, collect_os_info(), use_gpu,
                                                 collect_system_info()),
                        options.user_token);
    }
    ++sent;
  }
  return sent;
}

}  // namespace tindlewick::crash_reporter
