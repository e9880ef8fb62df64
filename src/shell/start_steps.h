#pragma once
// The steps `run` takes before the services exist: how the process was
// started, the desktop set-up command, the process environment, the hand-over
// to a running instance, the X display, the start-up figures and the modules'
// warm-up. Main thread, while it is the only one, except warm_modules, whose
// loads run on the pool, and StartupClock, which any thread may read.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "http/client_module.h"
#include "runtime/task_runner.h"
#include "shell/platform.h"
#include "web_host/single_instance.h"

namespace tindlewick::shell {

// Prints `message` to standard error, logs it, flushes the log; returns 1.
int fatal(const std::string& message);

// This program's path, else `fallback`.
std::filesystem::path own_program(const char* fallback);

// Writes the launcher entry into the user's applications folder with the
// icon it names in the hicolor theme, and makes it the default handler of the
// scheme with xdg-mime (started directly, no shell). 0 on success.
int install_desktop_entry();

// How this process was started: its arguments and working folder.
struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};
Launch read_launch(int argc, char** argv);

// The shell's platform: GTK on X11 (global hotkeys and keystrokes need it).
// Set while this is the only thread (setenv is not safe beside readers).
void set_process_environment();

// The code this start ends with when another instance runs (it got the
// arguments) or the instance folder cannot be used; none when this process
// is the instance.
std::optional<int> hand_over_to_running_instance(web_host::SingleInstance& instance, const Launch& launch);

// False when there is no X display to open.
bool open_x_display(int& argc, char**& argv);

// The start-up figures, counted from entering main: the process may have
// begun as something else (./dev run builds first, then becomes the
// program). Each milestone is logged as "[Setup] {what} {ms} ms after
// entering main".
class StartupClock {
 public:
  explicit StartupClock(Clock& clock) : clock_(clock), entered_main_(clock.now()) {}
  std::chrono::milliseconds since_main() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - entered_main_);
  }
  void milestone(std::string_view what) const;

 private:
  Clock& clock_;
  std::chrono::steady_clock::time_point entered_main_;
};

// Loads the modules behind the seams on the worker pool once the hotkeys are
// registered, so the first request does not wait for its module. A module
// that cannot be loaded is named in the log; its seam reports the same
// error to each caller.
void warm_modules(runtime::TaskRunner& pool, const StartupClock& startup, http::ModuleClient& http,
                  const Platform& platform);

}  // namespace tindlewick::shell
