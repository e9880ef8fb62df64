#pragma once
// One running Tindlewick per user: the first process takes an exclusive lock
// on "instance.lock" and listens on the Unix socket "instance.sock", both in
// a folder of the user's runtime directory ($XDG_RUNTIME_DIR/tindlewick,
// else /tmp/tindlewick-<uid>) that only the user may enter (0700, owned by
// the user, or refused). A later process finds the lock taken, hands its
// arguments and working directory to the running one over the socket, and
// ends with exit code 0.
//
// The listener accepts only peers of the same user id (SO_PEERCRED); other
// peers are dropped with a warning. A handed-over message is one JSON object
// {"args": [...], "cwd": "..."} of at most 1 MiB, read with a 2-second limit.
//
// Threads: `claim` on the start-up thread; `listen` starts one listener
// thread, on which `on_second_launch` runs (it must hand real work on);
// the destructor stops and joins it, closes the socket and drops the lock.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tindlewick::shell {

struct SecondLaunch {
  // The second process's arguments, program path first.
  std::vector<std::string> args;
  std::string cwd;
};

enum class InstanceRole {
  // This process runs the application.
  Primary,
  // Another process runs it and has received our arguments.
  HandedOver,
};

// $XDG_RUNTIME_DIR/tindlewick when that variable names an absolute path,
// else /tmp/tindlewick-<uid>.
std::filesystem::path default_instance_dir();

class SingleInstance {
 public:
  explicit SingleInstance(std::filesystem::path dir);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock, or hands `launch` to the process holding it (retrying
  // for up to 3 s while that process is still opening its socket). Fails
  // with a description when the folder is unsafe or nothing answers.
  std::expected<InstanceRole, std::string> claim(const SecondLaunch& launch);

  // Primary only: serves second launches until destruction.
  void listen(std::function<void(SecondLaunch)> on_second_launch);

 private:
  void serve();

  std::filesystem::path dir_;
  int lock_fd_ = -1;
  int socket_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::function<void(SecondLaunch)> on_second_launch_;
  std::thread listener_;
};

}  // namespace tindlewick::shell
