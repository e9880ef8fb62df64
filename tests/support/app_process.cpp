/*
 * Launches a program with posix_spawn in a home of its own, then follows it through its log file
 * and process id. start builds the arguments and environment and notes the pid in started_;
 * wait_for_log polls the log and wait_exit polls waitpid. stop signals the process and reaps it
 * through wait_exit, and the destructor does this for what still runs.
 */
#include "support/app_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "support/file_contents.h"

extern char** environ;

namespace tindlewick::test_support {

using namespace std::chrono_literals;

AppProcess::AppProcess(const TempDir& home, std::filesystem::path program)
    : home_(home.path()), program_(std::move(program)) {}

AppProcess::~AppProcess() {
  // A child already reaped (stopped or waited for) is no longer ours:
  // waitpid refuses it, and only a running one is stopped.
  for (const pid_t pid : started_) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) stop(pid);
  }
}

std::filesystem::path AppProcess::data_dir() const { return home_ / "data" / "com.tindlewick.app"; }

pid_t AppProcess::start(const std::vector<std::string>& extra_args, const std::string& log_name) {
  std::vector<std::string> args{program_.string()};
  // A delay of 1500 ms gives "sleep 1.500". The program path reaches sh as $0 and the extra
  // arguments as $@, so the shell parses none of them as script text.
  if (delay_before_exec_.count() > 0)
    args = {"/bin/sh", "-c",
            fmt::format("sleep {:.3f}; exec \"$0\" \"$@\"", delay_before_exec_.count() / 1000.0),
            program_.string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_") || entry.starts_with("TINDLEWICK_")) continue;
    // Drops the inherited value of each name in environment_. A name without a value is not added
    // again below, which is how a variable gets removed.
    if (environment_.contains(entry.substr(0, entry.find('=')))) continue;
    env.push_back(entry);
  }
  for (const auto& [name, value] : environment_)
    if (value) env.push_back(name + "=" + *value);
  std::filesystem::create_directories(home_ / "run");
  ::chmod((home_ / "run").c_str(), 0700);
  env.push_back("HOME=" + home_.string());
  env.push_back("XDG_RUNTIME_DIR=" + (home_ / "run").string());
  env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
  env.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
  env.push_back("TINDLEWICK_BACKEND_URL=" + backend_url_);
  // argv and envp point into the strings of args and env, so neither may change until posix_spawn
  // returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (home_ / log_name).string();
  // Order matters: stdout is opened first, then stderr becomes a copy of it, so both share one
  // file offset and do not overwrite each other.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (pid > 0) started_.push_back(pid);
  return pid;
}

std::string AppProcess::log(const std::string& name) const { return read_all(home_ / name); }

bool AppProcess::wait_for_log(const std::string& name, const std::string& text,
                              std::chrono::seconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (log(name).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::optional<int> AppProcess::wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // waitpid gives 0 while the child runs. Success reaps it, so the status can be had only once;
    // an end by SIGTERM (15) gives 143.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

void AppProcess::stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  if (!wait_exit(pid, 10s)) {
    ::kill(pid, SIGKILL);
    // Reaps the killed process, which would otherwise stay a zombie.
    wait_exit(pid, 5s);
  }
}

std::string output_of(const std::string& command) {
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "";
  char buffer[256] = {};
  // Reads up to the first line break, or 255 characters of a longer line.
  const bool read = std::fgets(buffer, sizeof buffer, out) != nullptr;
  ::pclose(out);
  std::string line = read ? std::string(buffer) : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string main_window_of(pid_t pid) {
  // --all makes xdotool require both the pid and the title to match; head keeps one id if several
  // windows do.
  return output_of("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                   " --name '^Tindlewick$' 2>/dev/null | head -n1");
}

}  // namespace tindlewick::test_support
