// `./dev run` as a developer runs it, over a build folder whose program is a
// stand-in and with the package, configure and build tools replaced by
// stand-ins that only say they ran: it says what it does before each step;
// without TINDLEWICK_BACKEND_URL it runs the program beside the reference
// backend (scripts/dev-backend.sh): the program gets the backend's loopback
// address, the backend serves the site folder of this tree (What's New shows
// its changelog), the program's exit status is the run's, and the backend is
// gone once the program has ended: after a normal end, after the stop signals
// of a terminal (passed to the program as SIGTERM, its Quit), and when the run
// itself is killed. With the variable set, the program gets that address and
// no backend is started.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

extern char** environ;

namespace tindlewick::backend_server::testing_support {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The file's one line, or nothing until it has been written whole.
std::optional<std::string> line_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.pop_back();
  return text;
}

void write_program(const std::filesystem::path& file, const std::string& text) {
  test_support::write_plain(file, "#!/bin/bash\n" + text);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// The program of the build folder: with --install-desktop-entry it says so
// and ends; otherwise it writes its process id and then the backend address
// it was given into the work folder, then waits for an exit code on the fifo
// `exit`, or for SIGTERM, which it records in `stopped` before it ends with 0.
constexpr const char* kProgram = R"(work=$(dirname "$0")/..
if [[ "${1:-}" == --install-desktop-entry ]]; then echo "program: --install-desktop-entry" >&2; exit 0; fi
echo "program: started" >&2
trap 'echo TERM > "$work/stopped"; kill $reader 2>/dev/null; exit 0' TERM
read -r code < "$work/exit" & reader=$!
echo $$ > "$work/pid.partial"; mv "$work/pid.partial" "$work/pid"
echo "${TINDLEWICK_BACKEND_URL:-}" > "$work/url.partial"; mv "$work/url.partial" "$work/url"
wait $reader
exit $(cat "$work/code" 2>/dev/null || echo 0)
)";

// One `./dev run` with its own build folder and the stand-ins first on PATH;
// with `program_built` false the build folder has no program (the build's
// stand-in builds nothing).
class DevRun {
 public:
  explicit DevRun(std::optional<std::string> backend_url = std::nullopt, bool program_built = true) {
    EXPECT_EQ(::mkfifo((work_ / "exit").c_str(), 0600), 0);
    const auto build = work_ / "build";
    std::filesystem::create_directories(build / "backend");
    if (program_built) write_program(build / "tindlewick", kProgram);
    std::filesystem::create_symlink(TW_BACKEND_PROGRAM, build / "backend" / "tindlewick-backend");
    // Every package is installed; the tools only say they ran.
    const auto tools = work_ / "tools";
    std::filesystem::create_directories(tools);
    // (Into the run's output by name: dpkg-query's own is not shown.)
    const std::string said = " ran' >> '" + (work_ / "out.txt").string() + "'\n";
    write_program(tools / "dpkg-query", "echo 'dpkg-query" + said +
                                            "for a in \"$@\"; do [[ $a == -* ]] || echo \"$a install ok "
                                            "installed\"; done\n");
    for (const std::string tool : {"cmake", "ninja", "node", "npm"})
      write_program(tools / tool, "echo '" + tool + said);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (entry.starts_with("XDG_STATE_HOME=") || entry.starts_with("TINDLEWICK_BACKEND_URL=") ||
          entry.starts_with("BUILD_DIR=") || entry.starts_with("PATH="))
        continue;
      env.push_back(entry);
    }
    env.push_back("PATH=" + tools.string() + ":" +
                  (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    env.push_back("BUILD_DIR=" + build.string());
    env.push_back("XDG_STATE_HOME=" + (work_ / "state").string());
    if (backend_url) env.push_back("TINDLEWICK_BACKEND_URL=" + *backend_url);

    std::vector<std::string> args = {TW_SOURCE_DIR "/dev", "run"};
    const int out = ::open((work_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out);
  }
  ~DevRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // A program that outlived its run ends as its Quit would.
    if (auto program = line_of(work_ / "pid")) ::kill(std::stoi(*program), SIGTERM);
  }

  // The address the program was given ("" for none), once it runs.
  std::string backend_url() {
    std::optional<std::string> url;
    EXPECT_TRUE(eventually([&] { return (url = line_of(work_ / "url")).has_value(); })) << output();
    return url.value_or("");
  }
  pid_t pid() const { return pid_; }
  // Lets the program end with `code`.
  void end_program(int code) {
    test_support::write_plain(work_ / "code", std::to_string(code) + "\n");
    std::ofstream(work_ / "exit") << "end\n";
  }
  bool program_stopped() const { return line_of(work_ / "stopped") == "TERM"; }
  // The run's exit status (-1 when a signal ended it).
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output() const { return test_support::read_all(work_ / "out.txt"); }
  std::filesystem::path state_dir() const { return work_ / "state" / "tindlewick"; }

 private:
  test_support::TempDir work_;
  pid_t pid_ = -1;
};

bool answers(const std::string& url) {
  httplib::Client client(url);
  client.set_connection_timeout(2s);
  return static_cast<bool>(client.Get("/api/changelog?type=desktop"));
}

// Whether `texts` appear in `output` in this order.
::testing::AssertionResult in_order(const std::string& output, const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const auto& text : texts) {
    const auto found = output.find(text, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << text << "\" missing or out of order in:\n" << output;
    at = found + text.size();
  }
  return ::testing::AssertionSuccess();
}

TEST(DevRun, SaysEachStepAndRunsTheProgramBesideTheBackendWithTheSiteChangelog) {
  DevRun run;
  const std::string url = run.backend_url();
  EXPECT_THAT(url, ::testing::StartsWith("http://127.0.0.1:"));
  EXPECT_TRUE(in_order(
      run.output(), {"dev: checking the packages the build needs...\n", "dpkg-query ran", "dev: configuring ",
                     "cmake ran", "dev: building ", "ninja ran", "program: --install-desktop-entry",
                     "dev: reference backend at " + url, "program: started"}));

  // What's New asks for both types; each has entries to show.
  httplib::Client client(url);
  for (const char* type : {"desktop", "all"}) {
    SCOPED_TRACE(type);
    auto reply = client.Get(std::string("/api/changelog?type=") + type);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    const auto document = json::parse(reply->body);
    ASSERT_FALSE(document["entries"].empty());
    EXPECT_EQ(document["latest_date"], document["entries"][0]["date"]);
    for (const auto& entry : document["entries"])
      for (const char* field : {"date", "version", "summary", "body", "type"})
        EXPECT_TRUE(entry.contains(field) && entry[field].is_string()) << field << " in " << entry.dump();
  }
  // The account a trial links is kept for the next run.
  EXPECT_TRUE(std::filesystem::exists(run.state_dir() / "dev-backend.sqlite3"));

  run.end_program(3);
  EXPECT_EQ(run.wait(), 3) << run.output();
  EXPECT_FALSE(answers(url));
}

// A program that cannot run, or ends as one that could not be found does
// (127), fails the run with its status as any other failure does.
TEST(DevRun, AProgramThatCannotRunOrEndsWith127FailsTheRun) {
  struct Case {
    const char* name;
    bool program_built;
  };
  for (const auto& c : {Case{"no program", false}, Case{"the program ends with 127", true}}) {
    SCOPED_TRACE(c.name);
    DevRun run(std::nullopt, c.program_built);
    if (c.program_built) {
      ASSERT_THAT(run.backend_url(), ::testing::StartsWith("http://127.0.0.1:"));
      run.end_program(127);
    }
    EXPECT_EQ(run.wait(), 127) << run.output();
    EXPECT_THAT(run.output(), HasSubstr("dev: reference backend at "));
  }
}

TEST(DevRun, StopSignalsEndTheProgramAsQuitDoesAndThenTheBackend) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    DevRun run;
    const std::string url = run.backend_url();
    ASSERT_TRUE(answers(url));
    ::kill(run.pid(), signal_number);
    EXPECT_EQ(run.wait(), 0) << run.output();
    EXPECT_TRUE(run.program_stopped()) << run.output();
    EXPECT_FALSE(answers(url));
  }
}

TEST(DevRun, AKilledRunLeavesNoBackendBehind) {
  DevRun run;
  const std::string url = run.backend_url();
  ASSERT_TRUE(answers(url));
  ::kill(run.pid(), SIGKILL);
  EXPECT_EQ(run.wait(), -1);
  EXPECT_TRUE(eventually([&] { return !answers(url); })) << run.output();
}

TEST(DevRun, WithABackendAddressSetTheProgramUsesItAndNoBackendIsStarted) {
  DevRun run("https://backend.example");
  EXPECT_EQ(run.backend_url(), "https://backend.example");
  run.end_program(0);
  EXPECT_EQ(run.wait(), 0) << run.output();
  EXPECT_THAT(run.output(), Not(HasSubstr("reference backend at")));
  EXPECT_FALSE(std::filesystem::exists(run.state_dir()));
}

}  // namespace
}  // namespace tindlewick::backend_server::testing_support
