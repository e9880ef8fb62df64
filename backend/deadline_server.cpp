/*
 * Serves one accepted connection on the calling worker thread, request after request, through a
 * buffered socket stream that knows the current request's deadline. The loop waits for a first
 * byte, sets the deadline, and lets httplib parse and answer through the stream. When a read runs
 * past the deadline, the stream fails it and sets a thread-local flag. The error handler can read
 * that flag during the answer, and the loop reads it afterwards to close the connection.
 */
#include "backend/deadline_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tindlewick::backend_server {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Set by the stream of the request this worker thread serves; read by the
// error handler while it answers that request.
thread_local bool t_request_timed_out = false;

// Fractions of a millisecond are dropped: 1 s and 500900 µs give 1500 ms.
milliseconds seconds_and_micros(time_t sec, time_t usec) {
  return std::chrono::duration_cast<milliseconds>(std::chrono::seconds(sec) +
                                                  std::chrono::microseconds(usec));
}

// Returns poll's own result: positive when ready, 0 on time-out, negative on failure. A negative
// wait is raised to 0, because poll takes a negative timeout as "wait forever".
int poll_for(int fd, short events, milliseconds wait) {
  pollfd p{fd, events, 0};
  const int timeout = static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0));
  int ready;
  do {
    ready = ::poll(&p, 1, timeout);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

// On failure ip and port keep the values the caller gave them.
void numeric_address(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host;
  port = std::atoi(service);
}

// A connection's socket as httplib reads and writes it. Reads are buffered
// (httplib reads a request's head a byte at a time) and wait at most the read
// timeout for the next piece, and never past the current request's deadline.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, milliseconds read_timeout, milliseconds write_timeout)
      : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  // Waits up to `idle` for the first byte of the next request.
  bool wait_for_request(milliseconds idle) const { return buffered() || poll_for(sock_, POLLIN, idle) > 0; }

  // The next request must have arrived by `deadline`.
  void start_request(steady_clock::time_point deadline) {
    deadline_ = deadline;
    // Worker threads outlive connections, so a flag left from an earlier request must not leak
    // into this one.
    t_request_timed_out = false;
  }

  bool is_readable() const override { return buffered() || wait_readable(); }

  bool is_writable() const override { return poll_for(sock_, POLLOUT, write_timeout_) > 0; }

  // Hands out buffered bytes first and refills with one recv when none are left. With 300 bytes
  // waiting, a 1-byte read stores all 300, returns 1 and leaves begin_ at 1 and end_ at 300. It
  // may return fewer bytes than asked for; 0 means the peer closed, -1 a time-out or error.
  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      if (!wait_readable()) return -1;
      // Large reads skip the buffer. This keeps the byte order only because the buffer is known to
      // be empty here.
      if (size >= buffer_.size()) return receive(ptr, size);
      const ssize_t got = receive(buffer_.data(), buffer_.size());
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  // May send only part of the data and returns how much. MSG_NOSIGNAL turns a write to a closed
  // peer into an error instead of a SIGPIPE that would end the process.
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent;
    do {
      sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      numeric_address(address, length, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      numeric_address(address, length, ip, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  // Bytes of a following request may already be here while the socket itself is quiet, so each
  // readiness check asks this before it polls.
  bool buffered() const { return begin_ < end_; }

  bool wait_readable() const {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - steady_clock::now());
    if (left <= milliseconds::zero()) {
      t_request_timed_out = true;
      return false;
    }
    // The shorter limit wins. With 3 s left and a 5 s read timeout, 3 s of silence set the flag;
    // with 8 s left, 5 s of silence fail the read without it.
    const int ready = poll_for(sock_, POLLIN, std::min(left, read_timeout_));
    if (ready > 0) return true;
    if (ready == 0 && left <= read_timeout_) t_request_timed_out = true;
    return false;
  }

  ssize_t receive(char* ptr, size_t size) {
    ssize_t got;
    do {
      got = ::recv(sock_, ptr, size, 0);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  socket_t sock_;
  const milliseconds read_timeout_;
  const milliseconds write_timeout_;
  steady_clock::time_point deadline_ = steady_clock::time_point::max();
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

bool DeadlineServer::request_timed_out() { return t_request_timed_out; }

// The keep-alive loop of httplib's own connection handling, over the stream
// above.
bool DeadlineServer::process_and_close_socket(socket_t sock) {
  // One stream lives as long as the connection, so bytes read ahead of the next request are not
  // lost between rounds.
  DeadlineStream stream(sock, seconds_and_micros(read_timeout_sec_, read_timeout_usec_),
                        seconds_and_micros(write_timeout_sec_, write_timeout_usec_));
  const milliseconds idle = std::chrono::seconds(keep_alive_timeout_sec_);
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!stream.wait_for_request(idle)) break;
    stream.start_request(steady_clock::now() + request_timeout_);
    bool connection_closed = false;
    // The last request allowed on this connection is told to close it.
    ok = process_request(stream, /*close_connection=*/left == 1, connection_closed, nullptr);
    const bool timed_out = request_timed_out();
    t_request_timed_out = false;
    // After a time-out the rest of the late request could still arrive and would be read as a new
    // one, so the connection ends.
    if (!ok || connection_closed || timed_out) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace tindlewick::backend_server
