#pragma once
// One running Tindlewick per user: the first process takes an exclusive lock
// on "instance.lock" and listens on the Unix socket "instance.sock", both in
// a folder of the user's runtime directory ($XDG_RUNTIME_DIR/tindlewick,
// else /tmp/tindlewick-<uid>) that only the user may enter (0700, owned by
// the user, or refused). A later process finds the lock taken, hands its
// arguments and working directory to the running one over the socket, and
// ends with exit code 0.
//
// The primary listens from the moment it holds the lock: second launches are
// answered at once and queued until `listen` hands over the handler (the
// application's set-up may take seconds). Peers are served side by side, so
// idle or slow ones never hold up the others; each gets kPeerLimit to send
// its message, and the second process waits kAnswerLimit for the answer,
// which is longer, so it never gives up on a launch the primary then
// carries out. Only peers of the same user id (SO_PEERCRED) are heard; others
// are dropped with a warning. A handed-over message is one JSON object
// {"args": [...], "cwd": "..."} of at most 1 MiB.
//
// Threads: `claim` on the start-up thread; a primary's listener thread starts
// inside `claim`, and `on_second_launch` runs on it, one launch at a time in
// arrival order (it must hand real work on). `listen` and `close` from any
// other thread; the destructor closes.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"

namespace tindlewick::web_host {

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
  // How long the primary gives one peer to send its whole message.
  static constexpr std::chrono::milliseconds kPeerLimit{2000};
  // How long a second process waits for the primary's answer.
  static constexpr std::chrono::milliseconds kAnswerLimit{5000};
  // How long a second process retries while the primary is still opening
  // its socket.
  static constexpr std::chrono::milliseconds kConnectLimit{3000};
  // Peers served at once; more wait in the socket's backlog.
  static constexpr std::size_t kMaxPeers = 32;

  explicit SingleInstance(std::filesystem::path dir);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock and starts listening, or hands `launch` to the process
  // holding it. Fails with a description when the folder is unsafe, the
  // socket cannot be served, or nothing answers.
  Result<InstanceRole> claim(const SecondLaunch& launch);

  // Primary only: from now on second launches go to `on_second_launch`,
  // those queued since `claim` first. Call once.
  void listen(std::function<void(SecondLaunch)> on_second_launch);

  // Stops listening, removes the socket and drops the lock. Idempotent.
  void close();

 private:
  struct Peer;
  void serve();
  void accept_peers(std::vector<Peer>& peers);
  // False once the peer is done with (answered or dropped).
  bool read_peer(Peer& peer);
  void deliver_queued();

  std::filesystem::path dir_;
  int lock_fd_ = -1;
  int socket_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread listener_;
  std::mutex close_mutex_;
  // Guards the two below.
  std::mutex queue_mutex_;
  std::function<void(SecondLaunch)> on_second_launch_;
  std::vector<SecondLaunch> queued_;
};

}  // namespace tindlewick::web_host
