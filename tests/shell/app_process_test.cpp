// The real program on the test session's display: it starts and shows its
// window (or keeps it hidden with --silent), a second start hands its
// arguments to the running one and ends with 0, and a claim link reaches the
// claim handler once whether it comes at launch or by a second start.

#include "support/app_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/temp_dir.h"

namespace tindlewick::shell {
namespace {

using namespace std::chrono_literals;

using test_support::AppProcess;

int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Visible top-level windows titled exactly "Tindlewick" of this process (the
// search also lists the pill, "Tindlewick Pill", so each title is read back).
bool window_visible(pid_t pid) {
  const std::string command = "for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^Tindlewick$' 2>/dev/null); do xdotool getwindowname $w; done";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return false;
  char buffer[256];
  bool found = false;
  while (std::fgets(buffer, sizeof buffer, out) != nullptr)
    if (std::string(buffer) == "Tindlewick\n") found = true;
  ::pclose(out);
  return found;
}

constexpr const char* kReady = "[Setup] Start-up done";

TEST(AppProcess, StartsAndShowsItsWindow) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!window_visible(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(window_visible(pid));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "data" / "com.tindlewick.app" / "system_caps_last"));
  // Every area's commands, as the program gathered them, agree with the table.
  const std::string log = app.log("app.log");
  EXPECT_NE(log.find("[IPC] 106 commands, 81 on the main loop, 25 on the runtime"), std::string::npos) << log;
  EXPECT_EQ(log.find("[IPC] Command table:"), std::string::npos) << log;
  // The set-up hook made the tray icon and the pill window.
  EXPECT_NE(log.find("System tray created"), std::string::npos) << log;
  EXPECT_NE(log.find("Pill window created"), std::string::npos) << log;
  AppProcess::stop(pid);
}

TEST(AppProcess, SilentKeepsTheWindowHidden) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({"--silent"}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(window_visible(pid));
  AppProcess::stop(pid);
}

TEST(AppProcess, ASecondStartHandsOverItsArgumentsAndEndsWithZero) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t first = app.start({"--silent"}, "first.log");
  ASSERT_TRUE(app.wait_for_log("first.log", kReady)) << app.log("first.log");
  const pid_t second = app.start({"some-argument"}, "second.log");
  EXPECT_EQ(AppProcess::wait_exit(second, 15s), 0) << app.log("second.log");
  EXPECT_TRUE(app.wait_for_log("first.log", "[SingleInstance] Second instance launched with 2 arg(s)"))
      << app.log("first.log");
  // The second start brings the window forward.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!window_visible(first) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(window_visible(first));
  AppProcess::stop(first);
}

TEST(AppProcess, AClaimLinkReachesTheClaimHandlerOnce) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const std::string link = "tindlewick://claim?token=tok-123";
  const pid_t first = app.start({"--silent", link}, "first.log");
  ASSERT_TRUE(app.wait_for_log("first.log", kReady)) << app.log("first.log");
  ASSERT_TRUE(app.wait_for_log("first.log", "[DeepLink] Cold start — found claim token"));
  // The same link again by a second start, and a new one.
  const pid_t second = app.start({link}, "second.log");
  EXPECT_EQ(AppProcess::wait_exit(second, 15s), 0);
  ASSERT_TRUE(app.wait_for_log("first.log", "[DeepLink] Claim link already handled; ignoring the repeat"));
  const pid_t third = app.start({"tindlewick://claim?token=tok-456"}, "third.log");
  EXPECT_EQ(AppProcess::wait_exit(third, 15s), 0);
  ASSERT_TRUE(app.wait_for_log("first.log", "[SingleInstance] Found claim token in args"));
  std::this_thread::sleep_for(500ms);
  const std::string log = app.log("first.log");
  EXPECT_EQ(count(log, "[DeepLink] Cold start — found claim token"), 1) << log;
  EXPECT_EQ(count(log, "Claim link already handled"), 1) << log;
  EXPECT_EQ(count(log, "tok-123"), 0) << "a claim token in the log";
  AppProcess::stop(first);
}

}  // namespace
}  // namespace tindlewick::shell
