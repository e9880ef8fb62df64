#pragma once
// Starting another program for the user (a settings window, say) without
// waiting for it. The program is started directly from an argument vector,
// never through a shell, so no argument is ever interpreted; it runs in its
// own session, and the child is reaped in the background once it exits, so no
// zombie is left behind. Thread-safe; start returns as soon as the program has
// been started.

#include <sys/types.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace tindlewick::packaging {

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts `argv[0]` (looked up in PATH when it has no slash) with the rest as
  // its arguments. Returns the child's process id, or the reason it could not
  // be started (e.g. "No such file or directory (os error 2)").
  virtual std::expected<pid_t, std::string> start(const std::vector<std::string>& argv) = 0;
};

// The launcher over posix_spawnp.
std::unique_ptr<ProgramLauncher> make_posix_launcher();

}  // namespace tindlewick::packaging
