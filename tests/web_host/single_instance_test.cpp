/*
 * Checks that one copy of the program per folder becomes the primary and that later copies hand it
 * their arguments and working directory over a Unix socket. A copy first calls claim, which
 * settles its role by a lock file; the primary then calls listen to set the handler for launches,
 * and close or destruction gives the folder up. Launches arrive while the test thread is blocked
 * waiting, so they are collected under a mutex. Locks, sockets and time limits are real, which
 * makes the tests about slow or silent peers last at least as long as the primary's limit.
 */
#include "web_host/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "support/temp_dir.h"

namespace tindlewick::web_host {
namespace {

// Collects launches from the listener for the test thread. Tests read launches without the lock
// only after wait_for has succeeded and while no further launch is under way.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SecondLaunch> launches;
  void add(SecondLaunch l) {
    std::lock_guard lock(mutex);
    launches.push_back(std::move(l));
    changed.notify_all();
  }
  // Waits for n launches in total, not n more. The count is checked before sleeping, so launches
  // that came earlier are not missed; after five seconds without enough of them it returns false.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return launches.size() >= n; });
  }
};

// The first copy in a fresh folder, listening, its launches in `received`.
class ListeningPrimary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The role has to be settled before listen. A failed assertion in SetUp also keeps the test
    // body from running.
    ASSERT_EQ(first.claim({{"/usr/bin/tindlewick"}, "/"}), InstanceRole::Primary);
    first.listen([this](SecondLaunch l) { received.add(std::move(l)); });
  }
  test_support::TempDir dir;
  // Only named here, not created: claim has to make the folder itself.
  const std::filesystem::path folder = dir.path() / "instance";
  // Outlives the listener that fills it.
  Received received;
  SingleInstance first{folder};
};

TEST_F(ListeningPrimary, ASecondClaimHandsItsArgumentsToTheFirst) {
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: access for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  SingleInstance second(folder);
  const SecondLaunch launch{{"/usr/bin/tindlewick", "tindlewick://claim?token=abc", "--silent"}, "/home/u"};
  ASSERT_EQ(second.claim(launch), InstanceRole::HandedOver);
  // HandedOver tells that the primary took the launch, not that its handler has already run, hence
  // the wait.
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.launches[0].args, launch.args);
  EXPECT_EQ(received.launches[0].cwd, "/home/u");

  SingleInstance third(folder);
  ASSERT_EQ(third.claim({{"/usr/bin/tindlewick"}, "/"}), InstanceRole::HandedOver);
  ASSERT_TRUE(received.wait_for(2));
  EXPECT_EQ(received.launches[1].args, std::vector<std::string>{"/usr/bin/tindlewick"});
}

// A connection to the instance socket in `folder`, as a second process
// makes it; -1 when nothing listens.
int connect_to(const std::filesystem::path& folder) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder / "instance.sock").string();
  // The extra byte copies the terminating NUL. On Linux sun_path holds 108 bytes, so the folder's
  // path must be short.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(ListeningPrimary, IdleConnectionsDoNotHoldUpASecondLaunch) {
  // Connections that never send anything (a stuck or hostile client of the
  // same user), more than one listener slot would ever serve in time.
  std::vector<int> idle;
  // They stay open until the end, so the second launch has to be served while all twelve are still
  // waiting.
  for (int i = 0; i < 12; ++i) {
    idle.push_back(connect_to(folder));
    ASSERT_GE(idle.back(), 0);
  }
  SingleInstance second(folder);
  const SecondLaunch launch{{"/usr/bin/tindlewick", "--silent"}, "/home/u"};
  EXPECT_EQ(second.claim(launch), InstanceRole::HandedOver);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.launches[0].args, launch.args);
  for (int fd : idle) ::close(fd);
}

TEST(SingleInstance, LaunchesBeforeTheHandlerIsSetAreAnsweredAndDeliveredInOrder) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "instance";
  SingleInstance first(folder);
  ASSERT_EQ(first.claim({{"/usr/bin/tindlewick"}, "/"}), InstanceRole::Primary);
  // The primary is still setting up: no handler yet, but the launches are
  // taken at once.
  for (const char* arg : {"one", "two"}) {
    // Succeeds although no handler is set, so the primary must accept connections from claim
    // onwards and keep the launches until listen is called.
    SingleInstance next(folder);
    ASSERT_EQ(next.claim({{"/usr/bin/tindlewick", arg}, "/"}), InstanceRole::HandedOver) << arg;
  }
  Received received;
  first.listen([&](SecondLaunch l) { received.add(std::move(l)); });
  ASSERT_TRUE(received.wait_for(2));
  // Index 0 is the program's path, so the distinguishing argument is at 1.
  EXPECT_EQ(received.launches[0].args[1], "one");
  EXPECT_EQ(received.launches[1].args[1], "two");

  // Later ones go straight to the handler.
  SingleInstance last(folder);
  ASSERT_EQ(last.claim({{"/usr/bin/tindlewick", "three"}, "/"}), InstanceRole::HandedOver);
  ASSERT_TRUE(received.wait_for(3));
  EXPECT_EQ(received.launches[2].args[1], "three");
}

TEST(SingleInstance, ASecondLaunchWaitsLongerThanThePrimaryMayTakeForOnePeer) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "instance";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // A primary that holds the lock and answers only after using up the whole
  // time it allows one peer.
  const int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // An flock lock belongs to the open file description, not the process, so the copy below is shut
  // out even though it runs in this same process.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder / "instance.sock").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before the claim, so its connection queues in the backlog even if the thread
  // has not reached accept yet.
  ASSERT_EQ(::listen(server, 4), 0);
  // Runs on its own thread because the claim below blocks this one until it is answered.
  auto slow_primary = std::async(std::launch::async, [server] {
    const int peer = ::accept(server, nullptr, nullptr);
    char buffer[4096];
    // Reads until the other side ends its sending. The second launch therefore has to shut down
    // its sending half before it waits for the answer, or the two would wait for each other.
    while (::recv(peer, buffer, sizeof buffer, 0) > 0) {
    }
    std::this_thread::sleep_for(SingleInstance::kPeerLimit + std::chrono::milliseconds(500));
    // If the second launch had given up, MSG_NOSIGNAL turns the broken pipe into a failed send,
    // reported as false, instead of a SIGPIPE that ends the test program.
    const bool answered = ::send(peer, "ok", 2, MSG_NOSIGNAL) == 2;
    ::close(peer);
    return answered;
  });

  SingleInstance second(folder);
  EXPECT_EQ(second.claim({{"/usr/bin/tindlewick"}, "/"}), InstanceRole::HandedOver);
  // Also waits for the thread to finish, so the server socket is not closed under it.
  EXPECT_TRUE(slow_primary.get());
  ::close(server);
  ::close(lock);
}

TEST_F(ListeningPrimary, APeerThatSendsNothingIsDroppedAfterItsLimit) {
  const int idle = connect_to(folder);
  ASSERT_GE(idle, 0);
  // The primary closes it without an answer: the read ends (0) rather than
  // blocking on for ever.
  timeval limit{10, 0};
  // Bounds the wait at ten seconds: a timeout makes recv return -1, which fails the check for 0.
  // The primary's limit for a peer must stay below that.
  ASSERT_EQ(::setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  char byte = 0;
  EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);
  ::close(idle);
  // No wait_for came before this and the listener is still running, so the lock is needed here.
  std::lock_guard lock(received.mutex);
  EXPECT_TRUE(received.launches.empty());
}

TEST(SingleInstance, CloseRemovesTheSocketAndFreesTheLock) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "instance";
  SingleInstance first(folder);
  ASSERT_EQ(first.claim({{"a"}, "/"}), InstanceRole::Primary);
  ASSERT_TRUE(std::filesystem::exists(folder / "instance.sock"));
  first.close();
  EXPECT_FALSE(std::filesystem::exists(folder / "instance.sock"));
  SingleInstance next(folder);
  EXPECT_EQ(next.claim({{"a"}, "/"}), InstanceRole::Primary);
  // A second close must be tolerated, even after another copy has claimed the folder.
  first.close();
}

TEST(SingleInstance, TheLockIsFreeAgainWhenThePrimaryEnds) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "instance";
  {
    SingleInstance first(folder);
    ASSERT_EQ(first.claim({{"a"}, "/"}), InstanceRole::Primary);
    // With a handler set, leaving the scope has to stop the listener as well as release the lock,
    // without an explicit close.
    first.listen([](SecondLaunch) {});
  }
  SingleInstance next(folder);
  EXPECT_EQ(next.claim({{"a"}, "/"}), InstanceRole::Primary);
}

TEST(SingleInstance, AFolderOpenToOthersIsClosedBeforeUse) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "instance";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so chmod sets the wide
  // permissions explicitly.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  SingleInstance first(folder);
  ASSERT_EQ(first.claim({{"a"}, "/"}), InstanceRole::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, DefaultFolderIsInTheRuntimeDirectory) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied before the variable changes, since setenv may invalidate what getenv returned;
  // afterwards saved serves only to tell whether the variable was set.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(default_instance_dir(), std::filesystem::path("/run/user/1234/tindlewick"));
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  // A relative path is not accepted as a runtime directory, and the fallback lies directly under
  // /tmp. Only the parent is compared, which leaves the folder's own name open.
  EXPECT_EQ(default_instance_dir().parent_path(), std::filesystem::path("/tmp"));
  if (saved)
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tindlewick::web_host
