#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/own_environment.h"
#include "core/thread_guard.h"
#include "packaging/program_launcher.h"

namespace tindlewick::packaging {
namespace {

class PosixLauncher final : public ProgramLauncher {
 public:
  std::expected<pid_t, std::string> start(const std::vector<std::string>& argv) override {
    if (argv.empty()) return std::unexpected(TindlewickError::io_os(EINVAL).message());
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the program outlives us and ignores our terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // glibc's posix_spawnp reports a failed exec (missing program) here.
    // The program gets the user's environment, not our display defaults.
    auto environment = environment_for_children();
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int error = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return std::unexpected(TindlewickError::io_os(error).message());

    // Reap the child whenever it ends, without holding up the caller.
    std::thread([pid] {
      run_guarded("program reaper", [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      });
    }).detach();
    return pid;
  }
};

}  // namespace

std::unique_ptr<ProgramLauncher> make_posix_launcher() { return std::make_unique<PosixLauncher>(); }

}  // namespace tindlewick::packaging
