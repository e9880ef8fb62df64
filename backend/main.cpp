// tindlewick-backend: the reference backend as a program, for development
// (point TINDLEWICK_BACKEND_URL at the address it prints) and for tests that
// run it as a separate process. Runs until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/command_line.h"
#include "backend/server.h"
#include "core/logging.h"

int main(int argc, char** argv) {
  using namespace tindlewick::backend_server;
  tindlewick::logging::init_from_env();
  auto command_line =
      parse_command_line(std::vector<std::string>(argv + 1, argv + argc), std::getenv(kProviderKeyVariable));
  if (!command_line) {
    std::fprintf(stderr, "tindlewick-backend: %s\n\n%s", command_line.error().c_str(), kUsage);
    return 2;
  }
  if (command_line->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Block the stop signals before any thread starts, so only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto server = BackendServer::start(std::move(command_line->options));
  if (!server) {
    std::fprintf(stderr, "tindlewick-backend: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("Listening on %s\n", (*server)->origin().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  server->reset();
  return 0;
}
