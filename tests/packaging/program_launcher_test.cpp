// The real launcher starts real programs: these cases wait for a child that
// runs on its own, so they poll the file system with a deadline.

#include "packaging/program_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/own_environment.h"
#include "support/temp_dir.h"

namespace tindlewick::packaging {
namespace {

namespace stdfs = std::filesystem;

// Polls `done` every few milliseconds for up to five seconds.
template <typename Condition>
bool eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check after the deadline, so a condition that came true during the final sleep still
  // counts.
  return done();
}

// Reads the state letter from a /proc line such as "123 (sleep) S 1 ...". A stat file that cannot
// be opened counts as gone.
bool is_zombie_or_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may itself hold spaces or ")", so the last ")" is the one that ends
  // it; the state letter sits two characters further on.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Stricter than is_zombie_or_gone: a zombie keeps its /proc entry until it is waited for, so this
// turns true at the reaping, not at the exit.
bool is_gone(pid_t pid) { return !stdfs::exists("/proc/" + std::to_string(pid)); }

TEST(PosixLauncher, PassesArgumentsVerbatimWithoutAShellAndReapsTheChild) {
  test_support::TempDir dir;
  // Would run a command and create other files if a shell saw it.
  const auto target = dir / "a;b $(touch c) `touch d` 'e' *";
  auto launcher = make_posix_launcher();

  const auto pid = launcher->start({"touch", target.string()});

  ASSERT_TRUE(pid.has_value()) << pid.error();
  EXPECT_TRUE(eventually([&] { return stdfs::exists(target); }));
  EXPECT_TRUE(eventually([&] { return is_gone(*pid); })) << "the child was not reaped";
  EXPECT_FALSE(stdfs::exists(dir / "c"));
  EXPECT_FALSE(stdfs::exists(dir / "d"));
  // A single entry means the whole odd name became one file: no splitting at spaces and no
  // expansion of the "*".
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);
}

TEST(PosixLauncher, StartedProgramsGetTheUsersEnvironmentWithoutOurOwnDefaults) {
  test_support::TempDir dir;
  ::unsetenv("TW_TEST_DISPLAY_DEFAULT");
  set_own_environment_default("TW_TEST_DISPLAY_DEFAULT", "ours");
  ::setenv("TW_TEST_USER_VARIABLE", "kept", 1);
  const auto dump = dir / "env.txt";
  auto launcher = make_posix_launcher();

  // The second "sh" is $0 and the dump path is $1. Writing under a ".part" name and renaming makes
  // env.txt appear complete, so its existence is enough to start reading.
  ASSERT_TRUE(
      launcher->start({"sh", "-c", "env > \"$1.part\" && mv \"$1.part\" \"$1\"", "sh", dump.string()}));

  ASSERT_TRUE(eventually([&] { return stdfs::exists(dump); }));
  std::ifstream in(dump);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("TW_TEST_USER_VARIABLE=kept\n"), std::string::npos);
  EXPECT_EQ(text.find("TW_TEST_DISPLAY_DEFAULT"), std::string::npos);
}

TEST(PosixLauncher, ReturnsBeforeTheProgramEnds) {
  auto launcher = make_posix_launcher();
  const auto started = std::chrono::steady_clock::now();
  const auto pid = launcher->start({"sleep", "2"});
  const auto took = std::chrono::steady_clock::now() - started;

  ASSERT_TRUE(pid.has_value()) << pid.error();
  // A start that waited for the program would take the full two seconds of the sleep.
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_FALSE(is_zombie_or_gone(*pid));
  ::kill(*pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return is_gone(*pid); })) << "the child was not reaped";
}

TEST(PosixLauncher, SaysWhyAProgramCannotStart) {
  auto launcher = make_posix_launcher();
  const auto missing = launcher->start({"tindlewick-no-such-program"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // An empty argument list names no program and also comes back as an error value.
  EXPECT_FALSE(launcher->start({}).has_value());
}

}  // namespace
}  // namespace tindlewick::packaging
