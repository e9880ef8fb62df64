/*
 * Runs the target application as a child process and talks to it over a Unix socket: one request
 * line, one line of JSON back. Launching retries the connection until the application listens,
 * then returns once its window has the focus. Most accessors make a fresh round trip and block for
 * the reply, so calls from two threads must not overlap on the one connection. A pid_ or fd_ of -1
 * marks what is already gone, which the clean-up relies on.
 */
#include "support/desktop/target_app_client.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/desktop/x11_desktop.h"

extern char** environ;

namespace tindlewick::test_support::desktop {

std::unique_ptr<TargetApp> TargetApp::launch(Options options) {
  // The constructor is private, out of reach of make_unique. Owned from here on, the child is
  // ended by the destructor when a later step throws.
  std::unique_ptr<TargetApp> app(new TargetApp());
  const std::string socket = (app->dir_ / "target.sock").string();
  std::vector<std::string> args{TW_TARGET_APP_PATH, socket,        "--class", options.window_class,
                                "--title",          options.title, "--keys",  options.keys};
  // A negative x leaves the position out, whatever y is.
  if (options.x >= 0) {
    args.push_back("--at");
    args.push_back(std::to_string(options.x) + "," + std::to_string(options.y));
  }
  if (!options.button.empty()) {
    args.push_back("--button");
    args.push_back(options.button);
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&app->pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start the target application");

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app->fd_ < 0) {
    if (::waitpid(app->pid_, nullptr, WNOHANG) == app->pid_) {
      // The child is reaped by now; clearing the id keeps the destructor from waiting for it or
      // signalling a process that reuses the number.
      app->pid_ = -1;
      throw std::runtime_error("the target application ended as it started");
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the target application did not start");
    // Each try takes a new socket, as connecting fails until the application has bound its path
    // and listens.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      app->fd_ = fd;
    } else {
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  app->window_ = app->ask("window")["window"].get<std::uint64_t>();
  const auto window = app->window_;
  // The window manager's word and the application's own: an id can be
  // reused by a new client while the manager still names the old window.
  // A window manager may keep the focus where the last user input went (a
  // window of the previous test), so the window asks for it again, as a
  // user clicking it would, until it has it.
  const auto focused = [&] { return active_window() == window && app->has_focus(); };
  // One wait of 3 s, then up to six more after asking for the focus: about 21 s at worst.
  bool has_it = eventually(focused, std::chrono::seconds(3));
  for (int attempt = 0; !has_it && attempt < 6; ++attempt) {
    app->present();
    has_it = eventually(focused, std::chrono::seconds(3));
  }
  if (!has_it) throw std::runtime_error("the target application's window did not get the focus");
  return app;
}

TargetApp::~TargetApp() {
  if (pid_ > 0 && fd_ >= 0) {
    // Written directly, since `ask` would wait for a reply and throw if the application were gone.
    const std::string quit = "quit\n";
    [[maybe_unused]] auto n = ::write(fd_, quit.data(), quit.size());
  }
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0) {
    // 200 polls of 10 ms give the application two seconds to quit before it is killed.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

nlohmann::json TargetApp::ask(std::string_view request) {
  const std::string line = std::string(request) + "\n";
  if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("the target application is gone");
  // Read byte by byte up to the newline, so nothing of a later reply is consumed. If the
  // connection ends before any reply, parsing the empty text throws.
  std::string reply;
  char c;
  while (::read(fd_, &c, 1) == 1 && c != '\n') reply.push_back(c);
  return nlohmann::json::parse(reply);
}

std::string TargetApp::text() { return ask("text")["text"].get<std::string>(); }
void TargetApp::clear() { ask("clear"); }
std::uint64_t TargetApp::window() { return window_; }
int TargetApp::clicks() { return ask("clicks")["clicks"].get<int>(); }
int TargetApp::returns() { return ask("returns")["returns"].get<int>(); }
std::vector<std::string> TargetApp::keys() { return ask("keys")["keys"].get<std::vector<std::string>>(); }
// The reply is read though unused; left in the socket, it would answer the next request.
void TargetApp::present() { ask("present"); }
bool TargetApp::has_focus() { return ask("active")["active"].get<bool>(); }

std::string TargetApp::wait_for_text(std::string_view expected, std::chrono::milliseconds timeout) {
  std::string seen;
  // The result is not checked: on a timeout the caller gets the last text seen, to compare and
  // show in its failure.
  eventually(
      [&] {
        seen = text();
        return seen == expected;
      },
      timeout);
  return seen;
}

void TargetApp::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // With both members cleared, a second call and the destructor do nothing, and a later request
  // throws because its write fails.
  pid_ = -1;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tindlewick::test_support::desktop
