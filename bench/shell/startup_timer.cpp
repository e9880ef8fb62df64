// Times one start of a program from the process's start (fork, then exec) to
// the first line of its output that holds one of the markers: the figure
// includes the dynamic loading before `main`, which a program cannot time
// itself. Prints "<ms>" on stdout and the program's output up to the line on
// stderr when asked (TW_TIMER_ECHO=1); the program is then stopped (SIGTERM,
// SIGKILL after a second) unless --keep is given, in which case its process
// id follows the figure ("<ms> <pid>") and it is left running with its output
// going to /dev/null.
//
//   startup_timer [--keep] [--timeout SECONDS] MARKER[|MARKER...] -- PROGRAM [ARGS...]
//
// Exit status 0 with a figure; 1 when the program ended or the time ran out
// before a marker showed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> split_markers(std::string_view text) {
  std::vector<std::string> markers;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t bar = text.find('|', start);
    const std::size_t end = bar == std::string_view::npos ? text.size() : bar;
    if (end > start) markers.emplace_back(text.substr(start, end - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return markers;
}

bool holds_marker(std::string_view line, const std::vector<std::string>& markers) {
  for (const auto& marker : markers)
    if (line.find(marker) != std::string_view::npos) return true;
  return false;
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

int usage() {
  std::fprintf(stderr,
               "usage: startup_timer [--keep] [--timeout SECONDS] MARKER[|MARKER...] -- PROGRAM [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool keep = false;
  int timeout_s = 60;
  int i = 1;
  for (; i < argc && std::string_view(argv[i]).starts_with("--") && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "--keep") {
      keep = true;
    } else if (std::string_view(argv[i]) == "--timeout" && i + 1 < argc) {
      timeout_s = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (i + 2 >= argc || std::string_view(argv[i + 1]) != "--") return usage();
  const auto markers = split_markers(argv[i]);
  char** program = argv + i + 2;
  const bool echo = std::getenv("TW_TIMER_ECHO") != nullptr;

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return 1;
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::execvp(program[0], program);
    std::fprintf(stderr, "startup_timer: cannot start %s: %s\n", program[0], std::strerror(errno));
    ::_exit(127);
  }
  ::close(out[1]);

  std::string pending;
  const auto deadline = started + std::chrono::seconds(timeout_s);
  bool found = false;
  while (!found) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{out[0], POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;  // the program ended
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t newline; !found && (newline = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (echo) std::fprintf(stderr, "%s\n", line.c_str());
      found = holds_marker(line, markers);
    }
  }
  const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
  if (!found) {
    std::fprintf(stderr, "startup_timer: no marker from %s\n", program[0]);
    stop(pid);
    return 1;
  }
  if (!keep) {
    stop(pid);
    std::printf("%.1f\n", elapsed.count());
    return 0;
  }
  // The program keeps running; its later output is read and dropped by a
  // child of ours so it never blocks on a full pipe.
  std::printf("%.1f %d\n", elapsed.count(), static_cast<int>(pid));
  std::fflush(stdout);
  if (::fork() == 0) {
    // Not holding the caller's output open (a shell's $(...) waits for it).
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    char sink[4096];
    while (::read(out[0], sink, sizeof sink) > 0) {
    }
    ::_exit(0);
  }
  return 0;
}
