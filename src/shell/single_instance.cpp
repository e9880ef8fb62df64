/*
 * Settles which process runs the application with a file lock, and passes later launches to it
 * over a Unix socket. claim prepares the folder, then either wins the lock and binds the socket,
 * or connects to the holder, sends its launch and waits for "ok". listen does nothing until claim
 * has made the socket; it starts the thread that runs serve, which handles one peer at a time. In
 * both directions a message ends where its sender shuts or closes its side. The destructor joins
 * the thread before closing the descriptors serve uses.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/logging.h"
#include "core/thread_guard.h"

namespace tindlewick::shell {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kReadTimeoutMs = 2000;

spdlog::logger& log() {
  static auto& l = logging::logger("tindlewick_lib::shell::single_instance");
  return l;
}

std::string errno_text() { return std::strerror(errno); }

// The folder exists, is a directory owned by us and open to nobody else.
std::expected<void, std::string> prepare_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), errno_text()));
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test even when it points to a directory.
  if (::lstat(dir.c_str(), &st) != 0)
    return std::unexpected(fmt::format("cannot inspect {}: {}", dir.string(), errno_text()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return std::unexpected(fmt::format("{} is not a folder of this user", dir.string()));
  // 077 masks the group and other bits: 0755 gives 055 and is narrowed to 0700, while 0700 gives 0
  // and is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("cannot restrict {}: {}", dir.string(), errno_text()));
  return {};
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // sun_path holds 108 bytes on Linux, so the longest path accepted is 107 bytes plus the closing
  // NUL.
  if (text.size() >= sizeof(addr.sun_path)) return std::unexpected("socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. send may take
    // only part of the data, so the loop drops what went out and continues.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer shuts its side, within the size and time limits.
std::optional<std::string> read_message(int fd) {
  std::string data;
  // One deadline covers the whole message and each poll waits only for the time left, so a slow
  // trickle of bytes does not extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  char buffer[4096];
  for (;;) {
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
    // Tested after the append: exactly 1,048,576 bytes pass, one more is refused.
    if (data.size() > kMaxMessage) return std::nullopt;
  }
}

std::optional<SecondLaunch> parse_launch(const std::string& text) {
  // With exceptions off, malformed text gives a discarded value, which the is_object test rejects.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("args") || !json["args"].is_array()) return std::nullopt;
  SecondLaunch launch;
  for (const auto& arg : json["args"]) {
    // One argument that is not a string refuses the whole launch, whereas a missing or mistyped
    // cwd only stays empty.
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  if (json.contains("cwd") && json["cwd"].is_string()) launch.cwd = json["cwd"].get<std::string>();
  return launch;
}

}  // namespace

std::filesystem::path default_instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative path would depend on the working folder, so two launches could look for the lock in
  // different places.
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "tindlewick";
  return std::filesystem::path("/tmp") / fmt::format("tindlewick-{}", ::getuid());
}

SingleInstance::SingleInstance(std::filesystem::path dir) : dir_(std::move(dir)) {}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    // The byte only makes the pipe readable; serve tests for that and does not read it.
    const char stop = 'x';
    (void)!::write(wake_pipe_[1], &stop, 1);
    listener_.join();
  }
  for (int fd : wake_pipe_)
    if (fd >= 0) ::close(fd);
  // A process that handed over has -1 here, so it leaves the running instance's socket file in
  // place.
  if (socket_fd_ >= 0) {
    ::close(socket_fd_);
    std::error_code ignored;
    std::filesystem::remove(dir_ / "instance.sock", ignored);
  }
  // The lock goes last: if it were dropped earlier, a new process could bind its socket and the
  // removal above would delete it.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<InstanceRole, std::string> SingleInstance::claim(const SecondLaunch& launch) {
  if (auto ready = prepare_dir(dir_); !ready) return std::unexpected(ready.error());
  const auto socket_path = dir_ / "instance.sock";
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());

  // O_CLOEXEC keeps the descriptor, and the lock with it, out of programs started later, which
  // could otherwise hold it after this process ends.
  lock_fd_ = ::open((dir_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return std::unexpected(fmt::format("cannot open the instance lock: {}", errno_text()));
  // The kernel drops a flock when its holder ends, even by a crash, so whoever wins it may clear
  // the old socket file. That must precede bind, which fails on an existing path.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(socket_path.c_str());  // left by a process that ended without cleaning up
    socket_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd_ < 0) return std::unexpected(fmt::format("cannot create the socket: {}", errno_text()));
    if (::bind(socket_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
        ::listen(socket_fd_, 8) != 0)
      return std::unexpected(fmt::format("cannot listen on {}: {}", socket_path.string(), errno_text()));
    return InstanceRole::Primary;
  }
  if (errno != EWOULDBLOCK) return std::unexpected(fmt::format("cannot lock: {}", errno_text()));
  ::close(lock_fd_);
  lock_fd_ = -1;

  // By default dump throws on invalid UTF-8, which arguments can contain; the replace handler
  // substitutes U+FFFD.
  const std::string message = nlohmann::json{{"args", launch.args}, {"cwd", launch.cwd}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::string last_error;
  // Only a failed connect is retried, every 50 ms. Once connected the outcome is final, so a
  // launch is not sent twice.
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(fmt::format("cannot create a socket: {}", errno_text()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      // The shutdown marks the end of the message; without it the other side's read_message would
      // wait until its time limit.
      const bool sent = write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0;
      auto answer = sent ? read_message(fd) : std::nullopt;
      ::close(fd);
      if (answer && *answer == "ok") return InstanceRole::HandedOver;
      return std::unexpected("the running instance did not take the arguments");
    }
    last_error = errno_text();
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected(fmt::format("the running instance does not answer: {}", last_error));
}

void SingleInstance::listen(std::function<void(SecondLaunch)> on_second_launch) {
  if (socket_fd_ < 0 || listener_.joinable()) return;
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    log().error("[SingleInstance] Cannot start the listener: {}", errno_text());
    return;
  }
  // Stored before the thread starts, so serve can read it without a lock.
  on_second_launch_ = std::move(on_second_launch);
  listener_ = std::thread([this] { run_guarded("single instance listener", [this] { serve(); }); });
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[2] = {{socket_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the socket, so a waiting connection does not delay the stop. A stop during a
    // read or a handler is seen once that ends.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int peer = ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      log().warn("[SingleInstance] Refused a connection from another user");
      ::close(peer);
      continue;
    }
    auto message = read_message(peer);
    auto launch = message ? parse_launch(*message) : std::nullopt;
    // Sent before the handler runs: "ok" means the launch was understood, not yet acted on.
    if (launch) write_all(peer, "ok");
    ::close(peer);
    if (!launch) {
      log().warn("[SingleInstance] Dropped an unreadable second-launch message");
      continue;
    }
    // A handler that throws costs its own launch, not the listener.
    try {
      on_second_launch_(std::move(*launch));
    } catch (const std::exception& e) {
      log().error("[SingleInstance] Second-launch handler failed: {}", e.what());
    }
  }
}

}  // namespace tindlewick::shell
