#pragma once
// The real program started by a test in a home of its own: HOME, the XDG
// folders and the runtime folder (0700) all under that home, the backend
// address from the test, stdout and stderr into a log file in the home. The
// rest of the test process's environment (DISPLAY, the D-Bus session) is
// passed on.
//
//   test_support::TempDir home;
//   test_support::AppProcess app(home, TW_TINDLEWICK_PATH);
//   const pid_t pid = app.start({"--silent"}, "app.log");
//   ASSERT_TRUE(app.wait_for_log("app.log", "[Setup] Start-up done"));
//   ...
//   test_support::AppProcess::stop(pid);

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace tindlewick::test_support {

class AppProcess {
 public:
  AppProcess(const TempDir& home, std::filesystem::path program);
  // Stops every program it started that is still running: a test that ended
  // early (a failed assertion) leaves no window behind on the shared display
  // for the tests after it.
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Where the program keeps its data: <home>/data/com.tindlewick.app.
  std::filesystem::path data_dir() const;

  // TINDLEWICK_BACKEND_URL for the runs started from now on; by default a
  // loopback port nobody listens on.
  void set_backend_url(std::string url) { backend_url_ = std::move(url); }

  // For the runs started from now on: sets a variable, or with nothing
  // removes it from what the program gets.
  void set_environment(const std::string& name, std::optional<std::string> value) {
    environment_[name] = std::move(value);
  }

  // For the runs started from now on: a shell that sleeps this long and then
  // becomes the program (exec, same process), as `./dev run` does after its
  // build.
  void set_delay_before_exec(std::chrono::milliseconds delay) { delay_before_exec_ = delay; }

  // Starts the program with `extra_args`, its output going to `log_name` in
  // the home. Fails the current test when the process cannot be started.
  pid_t start(const std::vector<std::string>& extra_args, const std::string& log_name);

  std::string log(const std::string& name) const;
  // Where the log of that name is written (for readers that follow it).
  std::filesystem::path log_file(const std::string& name) const { return home_ / name; }

  // Waits until the log holds `text`.
  bool wait_for_log(const std::string& name, const std::string& text,
                    std::chrono::seconds limit = std::chrono::seconds(30)) const;

  // The exit code (128 + signal when killed), or nothing after `limit`.
  static std::optional<int> wait_exit(pid_t pid, std::chrono::seconds limit);

  // SIGTERM, then SIGKILL when the process has not ended within 10 s.
  static void stop(pid_t pid);

 private:
  std::filesystem::path home_;
  std::filesystem::path program_;
  std::string backend_url_ = "http://127.0.0.1:9";
  std::map<std::string, std::optional<std::string>> environment_;
  std::chrono::milliseconds delay_before_exec_{0};
  std::vector<pid_t> started_;
};

// The first line of a shell command's output, without its line break and
// trailing spaces; empty when it printed nothing or could not run.
std::string output_of(const std::string& command);

// The program's main window (titled exactly "Tindlewick", not the pill), as
// xdotool names it; empty while it is not shown.
std::string main_window_of(pid_t pid);

}  // namespace tindlewick::test_support
