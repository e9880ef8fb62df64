// The decode thread: whoever calls, tasks run on its one thread, in turn,
// handing back their results and exceptions.
#include "whisper/decode_thread.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tindlewick::whisper::engine {
namespace {

TEST(DecodeThread, RunsEveryCallersTasksOnItsOneThread) {
  DecodeThread decode;
  constexpr int kCallers = 4;
  constexpr int kTasksEach = 6;
  std::mutex mutex;
  std::set<std::thread::id> callers;
  std::multiset<std::thread::id> ran_on;
  std::latch start(kCallers);
  std::vector<std::thread> threads;
  for (int c = 0; c < kCallers; ++c) {
    threads.emplace_back([&] {
      start.arrive_and_wait();  // all callers hand tasks in at once
      for (int t = 0; t < kTasksEach; ++t) {
        const auto id = decode.run([] { return std::this_thread::get_id(); });
        std::lock_guard lock(mutex);
        callers.insert(std::this_thread::get_id());
        ran_on.insert(id);
      }
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(callers.size(), std::size_t(kCallers));
  EXPECT_EQ(ran_on.size(), std::size_t(kCallers * kTasksEach));
  EXPECT_EQ(ran_on.count(decode.id()), std::size_t(kCallers * kTasksEach));
  EXPECT_FALSE(callers.contains(decode.id()));
}

TEST(DecodeThread, TasksRunOneAtATime) {
  DecodeThread decode;
  constexpr int kCallers = 4;
  constexpr int kTasksEach = 50;
  // Each task reads the total, gives up its time slice and writes it back one
  // larger: two tasks at once would lose increments.
  int total = 0;
  std::vector<std::thread> threads;
  for (int c = 0; c < kCallers; ++c) {
    threads.emplace_back([&] {
      for (int t = 0; t < kTasksEach; ++t) {
        decode.run([&] {
          const int seen = total;
          std::this_thread::yield();
          total = seen + 1;
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(decode.run([&] { return total; }), kCallers * kTasksEach);
}

TEST(DecodeThread, HandsBackResultsAndExceptions) {
  DecodeThread decode;
  EXPECT_EQ(decode.run([] { return std::string("decoded"); }), "decoded");

  int side_effect = 0;
  decode.run([&] { side_effect = 7; });
  EXPECT_EQ(side_effect, 7);

  try {
    decode.run([]() -> int { throw std::runtime_error("no state"); });
    ADD_FAILURE() << "the task's exception was not rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no state");
  }
  // The thread survives a task that threw.
  EXPECT_EQ(decode.run([] { return 3; }), 3);
}

TEST(DecodeThread, ATaskMayRunAnotherOnTheSameThread) {
  DecodeThread decode;
  const auto [outer, inner] = decode.run([&] {
    return std::pair(std::this_thread::get_id(), decode.run([] { return std::this_thread::get_id(); }));
  });
  EXPECT_EQ(outer, decode.id());
  EXPECT_EQ(inner, decode.id());
}

TEST(DecodeThread, TheProcessHasOne) {
  EXPECT_EQ(&decode_thread(), &decode_thread());
  std::thread::id from_other;
  std::thread([&] { from_other = decode_thread().run([] { return std::this_thread::get_id(); }); }).join();
  EXPECT_EQ(from_other, decode_thread().id());
}

}  // namespace
}  // namespace tindlewick::whisper::engine
