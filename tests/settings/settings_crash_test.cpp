// A program saving the settings in a loop is killed with SIGKILL at random
// moments, many times over. After every kill the file must read as a whole and
// be exactly the last record whose save returned, or the one whose save was
// running: never a mixture, a truncation, or an older record.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crash_records.h"
#include "fs/read_file.h"
#include "settings/settings_json.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tindlewick::settings {
namespace {

// Generations the program reported as saved, read from its stdout.
class ReportedGenerations {
 public:
  explicit ReportedGenerations(int fd) : fd_(fd) {}
  // Blocks until at least one more full line arrived (false at end of output).
  bool wait_for_one() {
    const size_t before = generations_.size();
    while (generations_.size() == before) {
      if (!read_some()) return false;
    }
    return true;
  }
  void read_to_end() {
    while (read_some()) {
    }
  }
  const std::vector<std::uint32_t>& generations() const { return generations_; }

 private:
  bool read_some() {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      generations_.push_back(static_cast<std::uint32_t>(std::stoul(pending_.substr(0, end))));
      pending_.erase(0, end + 1);
    }
    return true;
  }
  int fd_;
  std::string pending_;
  std::vector<std::uint32_t> generations_;
};

pid_t start_saving(const std::string& data_dir, std::uint32_t first, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  const std::string first_text = std::to_string(first);
  char* const argv[] = {const_cast<char*>(SETTINGS_SAVE_LOOP_PATH), const_cast<char*>(data_dir.c_str()),
                        const_cast<char*>(first_text.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, SETTINGS_SAVE_LOOP_PATH, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

TEST(SettingsCrash, AKilledSaveNeverLeavesAHalfWrittenOrOlderFile) {
  constexpr int kKills = 150;
  test_support::TempDir root;
  const auto data_dir = root / "com.tindlewick.app";
  const auto file = data_dir / "settings.json";
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  int killed_mid_write = 0;

  for (int kill_number = 0; kill_number < kKills; ++kill_number) {
    SCOPED_TRACE("kill " + std::to_string(kill_number));
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const std::uint32_t first = static_cast<std::uint32_t>(kill_number) * 1'000'000u;
    const pid_t pid = start_saving(data_dir.string(), first, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_GT(pid, 0);
    ReportedGenerations reported(pipe_fds[0]);

    // At least one save of this run has completed before the kill.
    const bool started = reported.wait_for_one();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    reported.read_to_end();
    ::close(pipe_fds[0]);
    ASSERT_TRUE(started) << "the saving program stopped before its first save";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    if (std::filesystem::exists(data_dir / "settings.json.tmp")) ++killed_mid_write;
    const auto bytes = fs::read_file(file);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().to_string();
    const auto on_disk = read_settings_text(*bytes);
    ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
    const std::uint32_t last_saved = reported.generations().back();
    const std::uint32_t generation = on_disk->gpu_crash_count;
    EXPECT_TRUE(generation == last_saved || generation == last_saved + 1)
        << "file holds generation " << generation << ", last completed save was " << last_saved;
    EXPECT_EQ(*on_disk, crash_test::record(generation));
  }
  // Not an assertion (timing decides it), but it shows the kills did land
  // inside saves.
  std::printf("%d of %d kills interrupted a save while it was writing\n", killed_mid_write, kKills);
}

}  // namespace
}  // namespace tindlewick::settings
