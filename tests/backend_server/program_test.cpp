// The tindlewick-backend program: its options, and a run as its own process.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "backend/command_line.h"
#include "backend_fixture.h"

// Checks the backend program from two sides: parse_command_line is called directly, and the built
// program is started as a child process. Child owns that process and the read ends of two pipes,
// one for its stdout and one for its stderr. A test reads lines from the pipes and calls wait()
// for the exit status, and the destructor kills a child that was not waited for. The child gets
// this process's own environment.
extern char** environ;

namespace tindlewick::backend_server::testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(CommandLine, ReadsEveryOptionAndTakesTheProviderKeyFromTheEnvironment) {
  // The provider key comes in as the second argument and not as an option. The later call with no
  // options and a null key shows the defaults, among them that there is no provider.
  auto read = parse_command_line(
      {"--host", "::1", "--port", "0", "--db", ":memory:", "--files", "/srv/site", "--provider-url",
       "https://llm.example/v1/chat/completions", "--provider-model", "m1", "--max-body-bytes", "2048",
       "--test-user-email", "dev@example.com", "--test-user-name", "Dev"},
      "sk-env");
  ASSERT_TRUE(read) << read.error();
  const ServerOptions& o = read->options;
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.database_path, ":memory:");
  EXPECT_EQ(o.files_dir, std::filesystem::path("/srv/site"));
  ASSERT_TRUE(o.provider);
  EXPECT_EQ(o.provider->url, "https://llm.example/v1/chat/completions");
  EXPECT_EQ(o.provider->model, "m1");
  EXPECT_EQ(o.provider->api_key, "sk-env");
  EXPECT_EQ(o.max_body_bytes, 2048u);
  EXPECT_EQ(o.test_user_email, "dev@example.com");
  EXPECT_EQ(o.test_user_name, "Dev");

  auto defaults = parse_command_line({}, nullptr);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->options.port, 8787);
  EXPECT_EQ(defaults->options.host, "127.0.0.1");
  EXPECT_EQ(defaults->options.database_path, "tindlewick-backend.sqlite3");
  EXPECT_FALSE(defaults->options.provider);
}

TEST(CommandLine, RefusesWhatItCannotUse) {
  // The messages are compared whole, so rewording one in the parser means changing it here. In the
  // second case --port is the last argument and has nothing after it to take as a value.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--port", "70000"}, "--port must be a number from 0 to 65535"},
      {{"--port"}, "option --port needs a value"},
      {{"--max-body-bytes", "0"}, "--max-body-bytes must be a positive number"},
      {{"--verbose", "1"}, "unknown option --verbose"},
      {{"--provider-url", "http://llm.example/v1"},
       "the provider URL must use https (plain http only to a loopback host)"},
  };
  for (const auto& [args, message] : cases) {
    auto read = parse_command_line(args, nullptr);
    ASSERT_FALSE(read) << message;
    EXPECT_EQ(read.error(), message);
  }
}

// Runs the program with `args`, its stdout and stderr on pipes.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  FILE* err = nullptr;

  explicit Child(std::vector<std::string> args) {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(pipe(out_pipe), 0);
    EXPECT_EQ(pipe(err_pipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    // The program's name goes in before the pointers are taken, because an insert moves the
    // strings. The pointers in argv stay good as long as args is left unchanged until the spawn.
    args.insert(args.begin(), TW_BACKEND_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, TW_BACKEND_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends: a pipe reports its end once every write end is
    // closed, so line() would otherwise block after the child has gone.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out = fdopen(out_pipe[0], "r");
    err = fdopen(err_pipe[0], "r");
  }
  ~Child() {
    // After wait() the pid is -1, so a process already collected is not signalled again; its
    // number might belong to another process by then.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fclose(out);
    fclose(err);
  }
  // Blocks until a line or the end of the pipe arrives. At most 511 characters are taken at a
  // time, so a longer line comes back in pieces, and the end of output looks the same as an empty
  // line.
  std::string line(FILE* from) {
    char buffer[512] = {};
    if (!std::fgets(buffer, sizeof buffer, from)) return {};
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // The exit status once it ends (-1 when killed by a signal).
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(Program, ServesOnAFreePortUntilTerminated) {
  Child child({"--port", "0", "--db", ":memory:"});
  // With port 0 the system picks a free port, so the address has to be taken from this line.
  // Waiting for it also keeps the request from being sent too early.
  const std::string first = child.line(child.out);
  ASSERT_THAT(first, StartsWith("Listening on http://127.0.0.1:"));
  httplib::Client client(first.substr(std::string("Listening on ").size()));
  auto reply = client.Get("/api/modes");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 401);
  kill(child.pid, SIGTERM);
  EXPECT_EQ(child.wait(), 0);
}

TEST(Program, RefusesANonLoopbackAddressAndBadOptions) {
  {
    Child child({"--host", "0.0.0.0", "--port", "0", "--db", ":memory:"});
    // A refused address ends the program with 1, a bad option with 2. The message can be read
    // after the child has ended, because the pipe keeps what was written to it.
    EXPECT_EQ(child.wait(), 1);
    EXPECT_THAT(child.line(child.err), HasSubstr("loopback only"));
  }
  {
    Child child({"--port", "x"});
    EXPECT_EQ(child.wait(), 2);
    EXPECT_EQ(child.line(child.err), "tindlewick-backend: --port must be a number from 0 to 65535");
  }
}

}  // namespace
}  // namespace tindlewick::backend_server::testing_support
