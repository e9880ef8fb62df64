// The real program on the test session's display: it starts and shows its
// window (or keeps it hidden with --silent), a second start hands its
// arguments to the running one and ends with 0, and a claim link reaches the
// claim handler once whether it comes at launch or by a second start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "support/file_contents.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tindlewick::shell {
namespace {

using namespace std::chrono_literals;

// One run of the program in a home of its own.
class AppProcess {
 public:
  explicit AppProcess(const test_support::TempDir& home) : home_(home.path()) {}

  pid_t start(const std::vector<std::string>& extra_args, const std::string& log_name) {
    std::vector<std::string> args{TW_TINDLEWICK_PATH};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("TINDLEWICK_"))
        continue;
      env.push_back(entry);
    }
    std::filesystem::create_directories(home_ / "run");
    ::chmod((home_ / "run").c_str(), 0700);
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_RUNTIME_DIR=" + (home_ / "run").string());
    env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
    env.push_back("TINDLEWICK_BACKEND_URL=http://127.0.0.1:9");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (home_ / log_name).string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::string log(const std::string& name) const { return test_support::read_all(home_ / name); }

  // Waits until the log holds `text`.
  bool wait_for_log(const std::string& name, const std::string& text,
                    std::chrono::seconds limit = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log(name).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  static std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  static void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    if (!wait_exit(pid, 10s)) {
      ::kill(pid, SIGKILL);
      wait_exit(pid, 5s);
    }
  }

 private:
  std::filesystem::path home_;
};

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
  AppProcess app(home);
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
  AppProcess app(home);
  const pid_t pid = app.start({"--silent"}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(window_visible(pid));
  AppProcess::stop(pid);
}

TEST(AppProcess, ASecondStartHandsOverItsArgumentsAndEndsWithZero) {
  test_support::TempDir home;
  AppProcess app(home);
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
  AppProcess app(home);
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
