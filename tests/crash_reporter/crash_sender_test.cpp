/*
 * Sends crash reports over real HTTP to a reference backend and checks the request, the stored
 * crash and the log lines. The two ways of sending post the same body but log in their own words,
 * and a failure ends in the log instead of reaching the caller. The panic test runs the whole path
 * from a guarded function through the panic hook to the sender, using process-wide hooks and an
 * environment variable that it puts back before checking. The last two tests cover the facts taken
 * from the settings file and the mount table, without a backend.
 */
#include "crash_reporter/crash_sender.h"

#include <gtest/gtest.h>

#include <fstream>

#include "crash_reporter/panic_hook.h"
#include "http/client_curl.h"
#include "support/process_log_capture.h"
#include "support/reference_backend.h"
#include "support/temp_dir.h"

namespace tindlewick::crash_reporter {
namespace {

using namespace std::chrono_literals;

CrashReport sample_report() {
  return CrashReport{"0.6.17",        "linux x86_64 ()", true,         std::nullopt,
                     "whisper_error", "decode failed",   std::nullopt, R"({"use_gpu":true})"};
}

class CrashSenderTest : public ::testing::Test {
 protected:
  CrashSenderTest() : sender_(http_, backend_.origin()) {}

  // Recording is switched on because the tests read the raw requests back.
  test_support::ReferenceBackend backend_{[](auto& options) { options.record_requests = true; }};
  http::CurlClient http_{system_clock()};
  // Built from http_ and the backend's origin, so it has to stay declared after both.
  HttpCrashSender sender_;
  test_support::ProcessLogCapture logs_;
};

TEST_F(CrashSenderTest, BothSendersPostTheReportInItsKeyOrderWithTheTokenOnly) {
  // The token is issued by the backend, which lets the stored crash be tied to a user further
  // down.
  const auto token = backend_->issue_user_token();
  sender_.upload_crash_report(sample_report(), token);
  sender_.report_crash_sync(sample_report(), std::nullopt);
  const auto requests = backend_->requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/api/crashes");
    EXPECT_EQ(
        request.body,
        R"x({"app_version":"0.6.17","os_info":"linux x86_64 ()","gpu_enabled":true,"gpu_backend":null,)x"
        R"x("error_type":"whisper_error","error_message":"decode failed","stack_trace":null,)x"
        R"x("context_json":"{\"use_gpu\":true}"})x");
    EXPECT_FALSE(request.header("X-Machine-Id").has_value());
    EXPECT_FALSE(request.header("X-Install-Id").has_value());
  }
  // Requests are kept in the order they were sent: the upload with a token first, then the
  // synchronous report without one.
  EXPECT_EQ(requests[0].header("X-User-Token"), token);
  EXPECT_FALSE(requests[1].header("X-User-Token").has_value());
  const auto stored = backend_->store().crashes();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored[0].user_id.has_value());
  EXPECT_EQ(
      logs_
          .lines_containing("info: tindlewick_lib::crash_reporter: [CrashReporter] Crash report uploaded "
                            "successfully")
          .size(),
      1u);
  EXPECT_EQ(logs_.lines_containing("[CrashReporter] Panic crash report sent (status=200 OK)").size(), 1u);
}

TEST_F(CrashSenderTest, ErrorAnswersAndFailuresAreLoggedAndSwallowed) {
  // The 2 covers both calls below. The body holds text shaped like a secret key, and the log line
  // has to show it masked as "sk-***".
  backend_->answer_next("/api/crashes", {500, "oops sk-abcdef123456", "text/plain"}, 2);
  sender_.upload_crash_report(sample_report(), std::nullopt);
  sender_.report_crash_sync(sample_report(), std::nullopt);
  EXPECT_EQ(
      logs_
          .lines_containing("warning: tindlewick_lib::crash_reporter: [CrashReporter] Server returned 500 "
                            "Internal Server Error: oops sk-***")
          .size(),
      1u);
  // The synchronous sender logs an error status as sent, at info level and without the body, while
  // the upload above warns.
  EXPECT_EQ(logs_
                .lines_containing("info: tindlewick_lib::crash_reporter: [CrashReporter] Panic crash report "
                                  "sent (status=500 Internal Server Error)")
                .size(),
            1u);

  // The origin outlives its backend, which is gone when the block ends, so connecting to it fails.
  std::string gone_origin;
  {
    test_support::ReferenceBackend gone;
    gone_origin = gone.origin();
  }
  HttpCrashSender offline(http_, gone_origin);
  offline.upload_crash_report(sample_report(), std::nullopt);
  offline.report_crash_sync(sample_report(), std::nullopt);
  // The line is matched up to the colon, since the transport's own error text follows.
  EXPECT_EQ(
      logs_
          .lines_containing("warning: tindlewick_lib::crash_reporter: [CrashReporter] Failed to upload crash "
                            "report (offline?): ")
          .size(),
      1u);
  EXPECT_EQ(
      logs_
          .lines_containing("warning: tindlewick_lib::crash_reporter: [CrashReporter] Failed to send panic "
                            "crash report: ")
          .size(),
      1u);
}

TEST_F(CrashSenderTest, APanicReportCarriesMessageLocationTraceAndTheSettingOnDisk) {
  test_support::TempDir data;
  const auto old_home = std::getenv("XDG_DATA_HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::optional<std::string> saved = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  std::filesystem::create_directories(data / "com.tindlewick.app");
  // The setting is false because true is the default: a false in the report proves that this file
  // was read.
  std::ofstream(data / "com.tindlewick.app" / "settings.json") << R"({"use_gpu": false, "language": "de"})";

  // The reports have to be configured before the hook is set, so that the first panic already
  // finds a way to send.
  configure_panic_reports({"0.6.17",
                           [this](const CrashReport& report, const std::optional<std::string>& token) {
                             sender_.report_crash_sync(report, token);
                           },
                           [] { return std::optional<std::string>("in-memory-token"); }});
  set_thread_guard_hooks({.on_panic = report_panic});
  run_guarded("settings loader", [] { throw std::runtime_error("formatted 42"); });
  // A thrown int carries no message, which leads to the "Unknown panic" text.
  run_guarded("settings loader", [] { throw 7; });
  // Both resets come ahead of the checks. A failed ASSERT returns at once, and a hook left behind
  // would call into a fixture that no longer exists.
  set_thread_guard_hooks({});
  configure_panic_reports({});
  if (saved)
    ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");

  const auto stored = backend_->store().crashes();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].error_message, "formatted 42 at settings loader");
  EXPECT_EQ(stored[1].error_message, "Unknown panic at settings loader");
  EXPECT_FALSE(stored[0].gpu_enabled);
  EXPECT_FALSE(stored[0].gpu_backend.has_value());
  ASSERT_TRUE(stored[0].context_json.has_value());
  // The comparison stops where the system facts begin, as they depend on the machine.
  EXPECT_TRUE(stored[0].context_json->starts_with(
      R"({"model_name":null,"audio_duration_s":null,"pipeline_step":null,"use_gpu":false,"sample_count":null,"system_info":")"));
  ASSERT_TRUE(stored[0].stack_trace.has_value());
  EXPECT_NE(stored[0].stack_trace->find("0: "), std::string::npos);
  EXPECT_EQ(backend_->requests()[0].header("X-User-Token"), "in-memory-token");
  EXPECT_EQ(
      logs_.lines_containing("error: tindlewick_lib::crash_reporter: [PANIC] formatted 42 at settings loader")
          .size(),
      1u);
}

TEST(CrashFactsTest, UseGpuComesFromTheSettingsFileAndDefaultsToTrue) {
  test_support::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> content;
    bool expected;
  };
  // Just a real JSON false turns the GPU off. The string "false", a missing key, broken JSON and a
  // missing file all count as true.
  const std::vector<Case> cases = {
      {"off", R"({"use_gpu":false})", false},
      {"on", R"({"use_gpu":true,"x":1})", true},
      {"missing key", R"({"language":"en"})", true},
      {"not a boolean", R"({"use_gpu":"false"})", true},
      {"not JSON", "use_gpu=false", true},
      {"not an object", "[false]", true},
      {"no file", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto file = dir / (std::string(c.name) + ".json");
    // The "no file" row skips this, so its path doesn't exist when it is read.
    if (c.content) std::ofstream(file) << *c.content;
    EXPECT_EQ(read_use_gpu_from(file), c.expected) << c.name;
  }
}

TEST(CrashFactsTest, NetworkMountsFromTheMountTable) {
  // Mount tables write a space in a path as the octal escape \040; the doubled backslash keeps it
  // in that form for the parser to undo.
  const std::string mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "server:/export /mnt/models nfs4 rw 0 0\n"
      "//nas/share /mnt/nas cifs rw 0 0\n"
      "/dev/sdb1 /mnt/nas/local ext4 rw 0 0\n"
      "user@host:/x /home/me/remote\\040dir fuse.sshfs rw 0 0\n"
      "tmpfs /mnt/models2 tmpfs rw 0 0\n";
  struct Case {
    const char* path;
    bool expected;
  };
  // The innermost mount decides: /mnt/nas/local/a.bin lies under the cifs share, but the ext4
  // mount at /mnt/nas/local is closer, so it counts as local. A mount point matches whole path
  // components, so /mnt/models doesn't claim /mnt/models2, and /home/me/remote isn't part of
  // "remote dir".
  for (const auto& c : {Case{"/home/me/model.bin", false}, Case{"/mnt/models/ggml.bin", true},
                        Case{"/mnt/models", true}, Case{"/mnt/models2/ggml.bin", false},
                        Case{"/mnt/nas/a.bin", true}, Case{"/mnt/nas/local/a.bin", false},
                        Case{"/home/me/remote dir/m.bin", true}, Case{"/home/me/remote", false}})
    EXPECT_EQ(is_on_network_mount(c.path, mounts), c.expected) << c.path;
  // Without a matching entry the path counts as local.
  EXPECT_FALSE(is_on_network_mount("/x", ""));
  EXPECT_TRUE(is_network_path("//server/share/model.bin"));
  EXPECT_FALSE(is_network_path("relative/model.bin"));
}

}  // namespace
}  // namespace tindlewick::crash_reporter
