/*
 * Checks that one process at a time owns an instance folder and that later ones pass it their
 * arguments and working directory. Several objects on the same folder stand in for separate
 * processes: the first claims the folder and listens, the others claim and are told they handed
 * over. Launches reach the test through a small locked collector that it waits on. The remaining
 * tests cover release of the lock, the folder's permissions and the choice of the default folder.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "support/temp_dir.h"

namespace tindlewick::shell {
namespace {

// Collects launches from the listener's callback. The lock and condition variable let the callback
// run on another thread than the waiting test.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SecondLaunch> launches;
  void add(SecondLaunch l) {
    std::lock_guard lock(mutex);
    launches.push_back(std::move(l));
    changed.notify_all();
  }
  // `n` is the total since the start, not the number of new launches, so the second hand-over
  // waits for 2. Returns false after five seconds, so a lost launch fails the test instead of
  // hanging it.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return launches.size() >= n; });
  }
};

TEST(SingleInstance, ASecondClaimHandsItsArgumentsToTheFirst) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "instance";
  SingleInstance first(folder);
  ASSERT_EQ(first.claim({{"/usr/bin/tindlewick"}, "/"}), InstanceRole::Primary);
  Received received;
  first.listen([&](SecondLaunch l) { received.add(std::move(l)); });

  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  SingleInstance second(folder);
  const SecondLaunch launch{{"/usr/bin/tindlewick", "tindlewick://claim?token=abc", "--silent"}, "/home/u"};
  ASSERT_EQ(second.claim(launch), InstanceRole::HandedOver);
  ASSERT_TRUE(received.wait_for(1));
  // Read without the lock: the one launch sent so far has already arrived, so nothing is adding to
  // the list.
  EXPECT_EQ(received.launches[0].args, launch.args);
  EXPECT_EQ(received.launches[0].cwd, "/home/u");

  SingleInstance third(folder);
  ASSERT_EQ(third.claim({{"/usr/bin/tindlewick"}, "/"}), InstanceRole::HandedOver);
  ASSERT_TRUE(received.wait_for(2));
  EXPECT_EQ(received.launches[1].args, std::vector<std::string>{"/usr/bin/tindlewick"});
}

// The inner scope destroys the first owner while it is listening; the next claim must then become
// primary, not hand over to an instance that is gone.
TEST(SingleInstance, TheLockIsFreeAgainWhenThePrimaryEnds) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "instance";
  {
    SingleInstance first(folder);
    ASSERT_EQ(first.claim({{"a"}, "/"}), InstanceRole::Primary);
    first.listen([](SecondLaunch) {});
  }
  SingleInstance next(folder);
  EXPECT_EQ(next.claim({{"a"}, "/"}), InstanceRole::Primary);
}

TEST(SingleInstance, AFolderOpenToOthersIsClosedBeforeUse) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "instance";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  // The mode given to mkdir is reduced by the process's umask, so chmod is needed to make the
  // folder really open to others.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  SingleInstance first(folder);
  ASSERT_EQ(first.claim({{"a"}, "/"}), InstanceRole::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, DefaultFolderIsInTheRuntimeDirectory) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the setenv calls below may invalidate the pointer that getenv returned.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(default_instance_dir(), std::filesystem::path("/run/user/1234/tindlewick"));
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  // A relative runtime directory is not used; the folder then lies directly under /tmp. Its own
  // name is left unchecked.
  EXPECT_EQ(default_instance_dir().parent_path(), std::filesystem::path("/tmp"));
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tindlewick::shell
