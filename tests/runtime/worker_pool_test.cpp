/*
 * Drives WorkerPool by handing it tasks with spawn, waiting with wait_idle and reading the number
 * of workers from threads. Latches hold tasks in place where a test depends on their overlap. The
 * tasks capture locals by reference, so they must be over before those locals go.
 */
#include "runtime/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

namespace tindlewick::runtime {
namespace {

TEST(WorkerPoolTest, ABlockedTaskNeverHoldsUpTheNextOne) {
  WorkerPool pool(8);
  std::latch release_first(1);
  std::latch second_ran(1);
  pool.spawn([&] { release_first.wait(); });
  pool.spawn([&] { second_ran.count_down(); });
  second_ran.wait();  // would hang if the second waited behind the first
  release_first.count_down();
  // The latches are destroyed before the pool, so the tasks using them must have ended by here.
  pool.wait_idle();
}

TEST(WorkerPoolTest, TasksRunOffTheCallerAndIdleWorkersAreReused) {
  WorkerPool pool(8);
  std::set<std::thread::id> ids;
  std::mutex mutex;
  for (int i = 0; i < 20; ++i) {
    pool.spawn([&] {
      std::lock_guard lock(mutex);
      ids.insert(std::this_thread::get_id());
    });
    // Waiting in each round leaves the worker idle before the next spawn, so no second one is
    // needed.
    pool.wait_idle();
  }
  EXPECT_FALSE(ids.contains(std::this_thread::get_id()));
  EXPECT_EQ(ids.size(), 1u);  // one after the other: one worker does it all
  EXPECT_EQ(pool.threads(), 1u);
}

TEST(WorkerPoolTest, BeyondTheLimitTasksQueueAndStillRun) {
  WorkerPool pool(2);
  std::latch hold(1);
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i)
    pool.spawn([&] {
      hold.wait();
      done.fetch_add(1);
    });
  // Read while the latch still holds the tasks: at most two can have started, so at least four are
  // queued.
  EXPECT_LE(pool.threads(), 2u);
  hold.count_down();
  pool.wait_idle();
  EXPECT_EQ(done.load(), 6);
}

TEST(WorkerPoolTest, WhatEscapesATaskIsReportedAndTheWorkerGoesOn) {
  std::vector<std::string> escaped;
  std::mutex mutex;
  WorkerPool pool(4, std::chrono::seconds(10), [&](const std::string& what) {
    std::lock_guard lock(mutex);
    escaped.push_back(what);
  });
  pool.spawn([] { throw std::runtime_error("task blew up"); });
  pool.wait_idle();
  std::atomic<bool> ran{false};
  pool.spawn([&] { ran = true; });
  pool.wait_idle();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(escaped, std::vector<std::string>{"task blew up"});
}

TEST(WorkerPoolTest, IdleWorkersEndAfterTheirKeepAlive) {
  WorkerPool pool(4, std::chrono::milliseconds(1));
  pool.spawn([] {});
  pool.wait_idle();
  // Polls for at least two seconds before giving up, and stops as soon as the last worker has
  // ended.
  for (int i = 0; i < 2000 && pool.threads() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(pool.threads(), 0u);
  std::atomic<bool> ran{false};
  pool.spawn([&] { ran = true; });  // a new worker starts
  pool.wait_idle();
  EXPECT_TRUE(ran.load());
}

TEST(WorkerPoolTest, DestructionLetsQueuedAndNestedTasksFinish) {
  std::atomic<int> done{0};
  {
    // With a single worker the nested task must queue until the outer one returns. The destructor
    // has to run both, giving 1 + 1 = 2.
    WorkerPool pool(1);
    pool.spawn([&] {
      pool.spawn([&] { done.fetch_add(1); });
      done.fetch_add(1);
    });
  }
  EXPECT_EQ(done.load(), 2);
}

}  // namespace
}  // namespace tindlewick::runtime
