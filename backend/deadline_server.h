#pragma once
// httplib's server with a deadline for each request to arrive. httplib waits
// for every piece of a request with its read timeout alone, so a client that
// sends one header line (or one body byte) just inside that timeout, again
// and again, keeps a worker thread for as long as it likes, and a handful of
// such clients hold every worker while everybody else waits. Here a request
// must arrive whole (request line, headers and body) within
// `request_timeout` of its first byte; a slower one ends with
// `request_timed_out()` set for the error handler, which answers it (408),
// and its connection is closed. Waiting between requests of a kept-alive
// connection is bounded by the keep-alive timeout as before.
//
// The deadline runs on real time: it bounds real waits on a socket.
//
// Threading: as httplib::Server; each connection is served on one worker
// thread, from its first request to its close.

#include <httplib.h>

#include <chrono>

namespace tindlewick::backend_server {

class DeadlineServer final : public httplib::Server {
 public:
  explicit DeadlineServer(std::chrono::milliseconds request_timeout) : request_timeout_(request_timeout) {}

  // True on a worker thread while it answers a request whose deadline
  // passed before the request had arrived whole.
  static bool request_timed_out();

 private:
  // Called by httplib on a worker thread for each accepted connection.
  bool process_and_close_socket(socket_t sock) override;

  const std::chrono::milliseconds request_timeout_;
};

}  // namespace tindlewick::backend_server
