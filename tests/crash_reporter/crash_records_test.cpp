// Fatal crashes and panics in child processes: what each leaves behind, what
// reaches the backend, and what the next start sends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "crash_reporter/crash_hooks.h"
#include "crash_reporter/crash_sender.h"
#include "crash_reporter/fatal_record.h"
#include "http/client_curl.h"
#include "support/process_log_capture.h"
#include "support/reference_backend.h"
#include "support/temp_dir.h"

namespace tindlewick::crash_reporter {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Reads in binary mode, so the bytes arrive unchanged. A file that can't be opened gives an empty
// string instead of an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The record files of process `pid`.
std::vector<std::filesystem::path> records_of(const std::filesystem::path& folder, pid_t pid) {
  std::vector<std::filesystem::path> out;
  // The closing dash keeps pid 12 from also matching the files of pid 123.
  const auto prefix = "crash-" + std::to_string(pid) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  return out;
}

// Runs the crash child and returns its wait status and pid.
std::pair<int, pid_t> run_child(const std::filesystem::path& records, const char* mode) {
  // The child replaces itself with the crash program at once. If that fails it leaves with 127
  // through _exit, so it doesn't run the parent's remaining tests or exit handlers, and the caller
  // sees a wrong exit instead of a crash.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Keep the child's deliberate crash out of the test's own output.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDERR_FILENO);
    ::execl(TW_CRASH_CHILD_PATH, TW_CRASH_CHILD_PATH, records.c_str(), mode, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The status is the raw value from waitpid, so callers take it apart with WIFEXITED, WIFSIGNALED
  // and their companions.
  return {status, pid};
}

// Gives each test its own backend, records folder and sender. Members are built in the order of
// declaration, and that order matters: backend_ has to exist before url_ and sender_ ask for its
// origin, and http_ before sender_ receives it.
class CrashChildTest : public ::testing::Test {
 protected:
  // The child inherits this process's environment through execl and looks there for the backend's
  // address, so url_ has to be in place before run_child() is called.
  CrashChildTest() : url_(backend_.origin()), sender_(http_, backend_.origin()) {}

  // The options the application would pass at its next start. Sending is synchronous, so the
  // backend's store can be checked as soon as send_pending_crash_records() returns. The callback
  // uses the fixture's sender and must not outlive the fixture.
  PendingCrashOptions next_start() {
    return PendingCrashOptions{"0.6.17",
                               [this](const CrashReport& report, const std::optional<std::string>& token) {
                                 sender_.report_crash_sync(report, token);
                               },
                               "next-start-token"};
  }

  test_support::ReferenceBackend backend_;
  test_support::ScopedBackendUrl url_;
  test_support::TempDir records_;
  http::CurlClient http_{system_clock()};
  HttpCrashSender sender_;
};

TEST_F(CrashChildTest, PanicsInTasksAndGuardedThreadsAreReportedAndTheProcessGoesOn) {
  struct Case {
    const char* mode;
    const char* message;
  };
  // The expected message is the exception's text, then " at " and the name of the task or thread
  // that was guarded.
  for (const auto& c : {Case{"task-panic", "boom in a task at worker task"},
                        Case{"thread-panic", "boom in a thread at test thread"}}) {
    SCOPED_TRACE(c.mode);
    // Both cases share one backend, so the count is taken before each run and compared with the
    // growth afterwards.
    const auto before = backend_->store().crashes().size();
    const auto [status, pid] = run_child(records_.path(), c.mode);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // In the task case, zero also shows that the pool still ran a later task; the child returns 5
    // otherwise.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto crashes = backend_->store().crashes();
    ASSERT_EQ(crashes.size(), before + 1);
    const auto& crash = crashes.back();
    EXPECT_EQ(crash.error_type, "panic");
    EXPECT_EQ(crash.error_message, c.message);
    EXPECT_EQ(crash.app_version, "0.6.17");
    ASSERT_TRUE(crash.stack_trace.has_value());
    EXPECT_FALSE(crash.stack_trace->empty());
    ASSERT_TRUE(crash.context_json.has_value());
    // The opening quote of the value shows that the system facts were filled in as text. The model
    // name stays null because no transcription was under way.
    EXPECT_NE(crash.context_json->find(R"("system_info":")"), std::string::npos);
    EXPECT_NE(crash.context_json->find(R"("model_name":null)"), std::string::npos);
    EXPECT_TRUE(crash.user_token_sent);
    // A normal exit leaves no record behind.
    EXPECT_TRUE(records_of(records_.path(), pid).empty());
  }
}

TEST_F(CrashChildTest, FatalCrashesLeaveARecordThatTheNextStartSendsOnce) {
  struct Case {
    const char* mode;
    int signal;
    // Just the start is compared, because the rest can differ between runs, such as the stack
    // address hit by the overflow. An abort has no faulting address, and an uncaught exception
    // also ends in SIGABRT but is told apart by its message.
    const char* message_start;
  };
  for (const auto& c :
       {Case{"segv", SIGSEGV, "Fatal signal SIGSEGV at 0x10"},
        Case{"thread-overflow", SIGSEGV, "Fatal signal SIGSEGV at 0x"},
        Case{"abort", SIGABRT, "Fatal signal SIGABRT at unknown address"},
        Case{"terminate", SIGABRT, "std::terminate: uncaught exception: escaped the thread at "}}) {
    SCOPED_TRACE(c.mode);
    const auto before = backend_->store().crashes().size();
    const auto [status, pid] = run_child(records_.path(), c.mode);
    // The child has to die from the signal itself. Had it survived, it would have exited with 3
    // and failed here.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const auto files = records_of(records_.path(), pid);
    // One death leaves one record, also for terminate, where the exception handling and the
    // SIGABRT that follows are two chances to write one.
    ASSERT_EQ(files.size(), 1u);
    const auto& file = files[0];
    const auto record = parse_fatal_record(read_file(file));
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_EQ(record->pid, pid);
    EXPECT_EQ(record->signal_number, c.signal);
    EXPECT_FALSE(record->frames.empty());
    // Nothing went out while the process died.
    EXPECT_EQ(backend_->store().crashes().size(), before);

    // The return value counts the records sent. Sending also has to remove the file, or the second
    // start below would report the same crash again.
    EXPECT_EQ(send_pending_crash_records(records_.path(), next_start()), 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    const auto crashes = backend_->store().crashes();
    ASSERT_EQ(crashes.size(), before + 1);
    const auto& crash = crashes.back();
    // A fatal signal is reported under the same type as a panic.
    EXPECT_EQ(crash.error_type, "panic");
    EXPECT_TRUE(crash.error_message.starts_with(c.message_start)) << crash.error_message;
    ASSERT_TRUE(crash.stack_trace.has_value());
    EXPECT_FALSE(crash.stack_trace->empty());
    EXPECT_TRUE(crash.user_token_sent);

    // A second start has nothing left to send.
    EXPECT_EQ(send_pending_crash_records(records_.path(), next_start()), 0);
    EXPECT_EQ(backend_->store().crashes().size(), before + 1);
  }
}

TEST_F(CrashChildTest, DamagedRecordsAreDiscardedWithALogLine) {
  // A complete record, from which the first two damaged ones are cut. Dropping 4 characters
  // removes exactly "end" and its line break. Keeping 40 leaves the 26 of the header line, the 7
  // of the pid line and then "signal " without its number.
  const std::string whole =
      "tindlewick-crash-record 1\npid 77\nsignal 11\naddress 0x10\nframes\n./app(+0x1) [0x2]\nend\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // The garbage row needs the s suffix: as a plain C string it would end at the zero byte. The
  // last row is well over the limit, since the filler alone has kFatalRecordMaxBytes characters.
  const std::vector<Case> damaged = {
      {"truncated before its end line", whole.substr(0, whole.size() - 4)},
      {"cut inside a line", whole.substr(0, 40)},
      {"another file", "hello\n"},
      {"signal out of range", "tindlewick-crash-record 1\npid 77\nsignal 99\naddress 0x10\nframes\nend\n"},
      {"address not hexadecimal", "tindlewick-crash-record 1\npid 77\nsignal 11\naddress 16\nframes\nend\n"},
      {"binary garbage", "tindlewick-crash-record 1\npid 77\nsig\0\x01\x02nal\nend\n"s},
      {"too large", "tindlewick-crash-record 1\n" + std::string(kFatalRecordMaxBytes, 'x') + "\nend\n"},
  };
  // Has to exist before the records are sent, so that it sees the lines logged on the way.
  test_support::ProcessLogCapture logs;
  // The rising number gives each damaged record a file name of its own, from 1000000 to 1000006.
  int n = 1'000'000;
  for (const auto& c : damaged) {
    std::ofstream(records_ / ("crash-" + std::to_string(n++) + "-1.record"), std::ios::binary) << c.text;
  }
  // One good record among the damaged ones shows that these don't keep it from being sent.
  std::ofstream(records_ / "crash-999999-1.record", std::ios::binary) << whole;
  // An empty file of a process that no longer runs: removed silently.
  std::ofstream(records_ / "crash-2147483646-1.record", std::ios::binary);
  EXPECT_EQ(send_pending_crash_records(records_.path(), next_start()), 1);
  EXPECT_EQ(backend_->store().crashes().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(records_.path()));
  // The count equals the damaged rows, so neither the good record nor the empty file caused such a
  // line.
  EXPECT_EQ(logs.lines_containing("[CrashReporter] Discarded damaged crash record crash-").size(),
            damaged.size());
}

TEST(FatalRecordTest, WrittenRecordsReadBackWhole) {
  test_support::TempDir dir;
  const auto file = dir / "r";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Two of the four slots are filled and the count passed below is 2, so the null slots must not
  // turn up among the frames read back. The addresses merely have to belong to real functions.
  void* frames[4] = {reinterpret_cast<void*>(&::open), reinterpret_cast<void*>(&read_file)};
  // A record is made of lines, so a line break inside the message would split it. Control
  // characters are written as spaces instead: both "\n" and "\x01" come back as one space each.
  write_fatal_record(fd, 4242, SIGBUS, 0xdeadbeef, "line\nbreak\x01", frames, 2);
  ::close(fd);
  const auto record = parse_fatal_record(read_file(file));
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->pid, 4242);
  EXPECT_EQ(record->signal_number, SIGBUS);
  EXPECT_EQ(record->address, 0xdeadbeefu);
  EXPECT_EQ(record->message, "line break ");
  EXPECT_EQ(record->frames.size(), 2u);

  const auto report = crash_report_from_record(*record, "0.6.17", "linux x86_64 ()", false, "{}");
  // The first of the two spaces is the replaced control character, the second belongs to " at ".
  EXPECT_EQ(report.error_message, "line break  at 0xdeadbeef");
  EXPECT_FALSE(report.gpu_enabled);
  EXPECT_EQ(
      report.context_json,
      R"({"model_name":null,"audio_duration_s":null,"pipeline_step":null,"use_gpu":false,"sample_count":null,)"
      R"("system_info":"{}","model_file_size_bytes":null,"is_network_path":null,"engine_was_cached":null,)"
      R"("gpu_auto_disabled":null})");
}

}  // namespace
}  // namespace tindlewick::crash_reporter
