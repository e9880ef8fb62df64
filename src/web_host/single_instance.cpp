/*
 * Keeps one process per instance folder: claim either wins a file lock and starts a listener
 * thread, or sends its launch as JSON to the lock's holder and waits for the reply "ok". The
 * listener runs serve, which polls a wake pipe, the socket and the accepted peers, collects
 * messages through read_peer and passes queued launches to the handler. Queue and handler are
 * shared under queue_mutex_, and a byte in the pipe wakes the thread to stop or deliver. The
 * destructor calls close, which joins the thread before it closes the descriptors the thread uses.
 */
#include "web_host/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/json_read.h"
#include "core/logging.h"
#include "core/thread_guard.h"

namespace tindlewick::web_host {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
// What the wake pipe carries to the listener.
constexpr char kStop = 'x';
constexpr char kDeliver = 'd';

TW_LOGGER("tindlewick_lib::shell::single_instance");

std::string errno_text() { return std::strerror(errno); }

// The folder exists, is a directory owned by us and open to nobody else.
Result<void> prepare_dir(const std::filesystem::path& dir) {
  // A folder that already exists is fine here; the checks below decide whether it may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(
        TindlewickError::io(fmt::format("cannot create {}: {}", dir.string(), errno_text())));
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link to a folder fails the directory test below
  // instead of being followed.
  if (::lstat(dir.c_str(), &st) != 0)
    return std::unexpected(
        TindlewickError::io(fmt::format("cannot inspect {}: {}", dir.string(), errno_text())));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return std::unexpected(TindlewickError::io(fmt::format("{} is not a folder of this user", dir.string())));
  // For mode 0755 the mask leaves 055, so the folder is narrowed to 0700; a folder already at 0700
  // leaves 0 and skips the chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(
        TindlewickError::io(fmt::format("cannot restrict {}: {}", dir.string(), errno_text())));
  return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The terminating zero needs a byte too: with the 108 bytes of sun_path on Linux, the longest
  // path accepted has 107.
  if (text.size() >= sizeof(addr.sun_path))
    return std::unexpected(TindlewickError::io("socket path too long: " + text));
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
    // process. One send may take only part of the data, hence the loop.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the other side closes, within the size and time limits.
std::optional<std::string> read_until_closed(int fd, std::chrono::milliseconds limit) {
  std::string data;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    // The time left is worked out anew each round, so a sender that trickles bytes cannot stretch
    // the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > kMaxMessage) return std::nullopt;
  }
}

std::optional<SecondLaunch> parse_launch(const std::string& text) {
  auto document = json_read::parse_document(text);
  if (!document) return std::nullopt;
  const auto& json = document->value;
  if (!json.is_object() || !json.contains("args") || !json["args"].is_array()) return std::nullopt;
  SecondLaunch launch;
  for (const auto& arg : json["args"]) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  // The working directory is optional and stays empty when absent or not a string, whereas one
  // argument that is no string rejects the whole message.
  if (json.contains("cwd") && json["cwd"].is_string()) launch.cwd = json["cwd"].get<std::string>();
  return launch;
}

}  // namespace

std::filesystem::path default_instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value falls through to the folder under /tmp.
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "tindlewick";
  return std::filesystem::path("/tmp") / fmt::format("tindlewick-{}", ::getuid());
}

struct SingleInstance::Peer {
  int fd = -1;
  std::string data;
  // Set once on accept and not moved by later bytes, so it bounds the whole message.
  std::chrono::steady_clock::time_point deadline;
};

SingleInstance::SingleInstance(std::filesystem::path dir) : dir_(std::move(dir)) {}

SingleInstance::~SingleInstance() { close(); }

void SingleInstance::close() {
  std::lock_guard lock(close_mutex_);
  // No thread is running in a process that handed over or has already closed, so there is nothing
  // to wake or join.
  if (listener_.joinable()) {
    const char stop = kStop;
    (void)!::write(wake_pipe_[1], &stop, 1);
    listener_.join();
  }
  for (int& fd : wake_pipe_)
    if (fd >= 0) ::close(std::exchange(fd, -1));
  // Only a process that opened its own listening socket removes the file; one that handed over
  // still has -1 here and leaves the primary's socket in place.
  if (socket_fd_ >= 0) {
    ::close(std::exchange(socket_fd_, -1));
    std::error_code ignored;
    std::filesystem::remove(dir_ / "instance.sock", ignored);
  }
  // The lock goes last. Dropped earlier, it could let a new process bind its socket before the
  // removal above, which would then delete the new file.
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
}

Result<InstanceRole> SingleInstance::claim(const SecondLaunch& launch) {
  TW_TRY(prepare_dir(dir_));
  const auto socket_path = dir_ / "instance.sock";
  const sockaddr_un addr = TW_TRY(socket_address(socket_path));

  // The lock belongs to the open file, not to the file's existence, so the kernel frees it when
  // the process ends, even after a crash. O_CLOEXEC keeps a program started from here from holding
  // it on.
  lock_fd_ = ::open((dir_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0)
    return std::unexpected(
        TindlewickError::io(fmt::format("cannot open the instance lock: {}", errno_text())));
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(socket_path.c_str());  // left by a process that ended without cleaning up
    // Non-blocking, so that accept_peers can take connections until none is left and then return
    // to the poll loop.
    socket_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_fd_ < 0)
      return std::unexpected(TindlewickError::io(fmt::format("cannot create the socket: {}", errno_text())));
    if (::bind(socket_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(socket_fd_, 64) != 0)
      return std::unexpected(
          TindlewickError::io(fmt::format("cannot listen on {}: {}", socket_path.string(), errno_text())));
    if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
      return std::unexpected(TindlewickError::io(fmt::format("cannot start the listener: {}", errno_text())));
    // Started last, because serve uses the socket and the pipe at once.
    listener_ = std::thread([this] { run_guarded("single instance listener", [this] { serve(); }); });
    return InstanceRole::Primary;
  }
  // EWOULDBLOCK means another process holds the lock; any other error is a real failure.
  if (errno != EWOULDBLOCK)
    return std::unexpected(TindlewickError::io(fmt::format("cannot lock: {}", errno_text())));
  ::close(std::exchange(lock_fd_, -1));

  // Arguments need not be valid UTF-8; the replace handler substitutes bad bytes where dump would
  // otherwise throw.
  const std::string message = nlohmann::json{{"args", launch.args}, {"cwd", launch.cwd}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
  std::string last_error;
  // The primary takes the lock before it binds, so a connection may fail for a moment. Pauses of
  // 50 ms within 3000 ms allow about 60 tries.
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return std::unexpected(TindlewickError::io(fmt::format("cannot create a socket: {}", errno_text())));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      // The message carries no length: shutting the write side marks its end, while the read side
      // stays open for the answer.
      const bool sent = write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0;
      auto answer = sent ? read_until_closed(fd, kAnswerLimit) : std::nullopt;
      ::close(fd);
      if (answer && *answer == "ok") return InstanceRole::HandedOver;
      return std::unexpected(TindlewickError::io("the running instance did not take the arguments"));
    }
    // Saved before the close below, which may change errno.
    last_error = errno_text();
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected(
      TindlewickError::io(fmt::format("the running instance does not answer: {}", last_error)));
}

void SingleInstance::listen(std::function<void(SecondLaunch)> on_second_launch) {
  {
    std::lock_guard lock(queue_mutex_);
    // A second call changes nothing; the first handler stays.
    if (on_second_launch_) return;
    on_second_launch_ = std::move(on_second_launch);
  }
  // The listener hands over what it queued meanwhile, on its own thread.
  std::lock_guard lock(close_mutex_);
  // Holding close_mutex_ keeps close from shutting the pipe between this test and the write.
  if (!listener_.joinable()) return;
  const char deliver = kDeliver;
  (void)!::write(wake_pipe_[1], &deliver, 1);
}

void SingleInstance::serve() {
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  for (;;) {
    // The wake pipe, the socket while there is room for another peer, then
    // every peer.
    fds.assign({{wake_pipe_[0], POLLIN, 0}, {peers.size() < kMaxPeers ? socket_fd_ : -1, POLLIN, 0}});
    // Wakes for the earliest peer deadline, else only for activity.
    int timeout_ms = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& peer : peers) {
      fds.push_back({peer.fd, POLLIN, 0});
      // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and make the loop spin
      // until the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count();
      const int left_ms = static_cast<int>(std::max<std::int64_t>(0, left));
      // The -1 means no deadline yet and must not enter the minimum: peers with 1500 and 400 ms
      // left take it from -1 to 1500 to 400.
      timeout_ms = timeout_ms < 0 ? left_ms : std::min(timeout_ms, left_ms);
    }
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      log().error("[SingleInstance] The listener stopped: {}", errno_text());
      break;
    }

    if (fds[0].revents != 0) {
      // The pipe is emptied, or poll would report it again at once. A deliver byte needs no
      // branch, since deliver_queued runs at the end of each round that goes on.
      char byte = 0;
      bool stop = false;
      while (::read(wake_pipe_[0], &byte, 1) == 1) stop = stop || byte == kStop;
      if (stop) break;
    }
    // Peers first: their fds are the ones polled; accepting appends new ones.
    std::vector<Peer> still_open;
    const auto after = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      bool keep = true;
      // Peer i was polled at i + 2, behind the pipe and the socket, so the list must not change
      // between the poll and this loop.
      if (fds[i + 2].revents != 0) keep = read_peer(peer);
      if (keep && after >= peer.deadline) {
        log().warn("[SingleInstance] Dropped a second launch that sent nothing complete within {} ms",
                   kPeerLimit.count());
        keep = false;
      }
      if (keep)
        still_open.push_back(std::move(peer));
      else
        ::close(peer.fd);
    }
    peers = std::move(still_open);
    // With kMaxPeers open, this slot held -1, which poll ignores; new connections then wait until
    // a peer leaves.
    if (fds[1].revents != 0) accept_peers(peers);
    deliver_queued();
  }
  for (auto& peer : peers) ::close(peer.fd);
}

void SingleInstance::accept_peers(std::vector<Peer>& peers) {
  while (peers.size() < kMaxPeers) {
    const int fd = ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // nothing more waiting (or a peer gone again)
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so they do not depend on anything the peer sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      log().warn("[SingleInstance] Refused a connection from another user");
      ::close(fd);
      continue;
    }
    peers.push_back({fd, {}, std::chrono::steady_clock::now() + kPeerLimit});
  }
}

bool SingleInstance::read_peer(Peer& peer) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Nothing more to read for now; the peer stays and its partial data is kept for the next
    // round.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0) return false;
    if (n > 0) {
      peer.data.append(buffer, static_cast<std::size_t>(n));
      // Exactly kMaxMessage bytes still pass; the first byte beyond drops the peer.
      if (peer.data.size() <= kMaxMessage) continue;
      log().warn("[SingleInstance] Dropped a second-launch message over {} bytes", kMaxMessage);
      return false;
    }
    // The peer shut its side: the message is complete.
    auto launch = parse_launch(peer.data);
    if (!launch) {
      log().warn("[SingleInstance] Dropped an unreadable second-launch message");
      return false;
    }
    // The answer fits the socket buffer of a peer that waits for it.
    write_all(peer.fd, "ok");
    // The false returned below means finished, not failed: serve then closes the connection, which
    // ends the second process's wait for the answer.
    std::lock_guard lock(queue_mutex_);
    queued_.push_back(std::move(*launch));
    return false;
  }
}

void SingleInstance::deliver_queued() {
  std::function<void(SecondLaunch)> handler;
  std::vector<SecondLaunch> launches;
  {
    std::lock_guard lock(queue_mutex_);
    // Without a handler the launches stay queued until listen wakes this thread.
    if (!on_second_launch_ || queued_.empty()) return;
    // Handler and launches are taken out under the lock and used after it, so a slow handler does
    // not hold up listen.
    handler = on_second_launch_;
    launches.swap(queued_);
  }
  for (auto& launch : launches) {
    // Caught per launch, so one failure neither loses the launches after it nor ends the listener.
    try {
      handler(std::move(launch));
    } catch (const std::exception& e) {
      log().error("[SingleInstance] Second-launch handler failed: {}", e.what());
    }
  }
}

}  // namespace tindlewick::web_host
