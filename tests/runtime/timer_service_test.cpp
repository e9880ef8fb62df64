#include "runtime/timer_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <vector>

#include "runtime/worker_pool.h"
#include "support/fake_clock.h"

namespace tindlewick::runtime {
namespace {

using namespace std::chrono_literals;

class TimerServiceTest : public ::testing::Test {
 protected:
  void record(int id) {
    std::lock_guard lock(mutex_);
    fired_.push_back(id);
    arrived_.notify_all();
  }
  std::vector<int> fired() {
    pool_.wait_idle();
    std::lock_guard lock(mutex_);
    return fired_;
  }
  // The service's own thread may hand a due timer over before the test's
  // fire_due does (it wakes on every schedule and then reads the moved
  // clock), so what is due is waited for, whoever handed it over.
  std::vector<int> fired_when(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return fired_.size() >= count; });
    return fired_;
  }

  test_support::FakeClock clock_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<int> fired_;
  WorkerPool pool_;
  TimerService timers_{clock_, pool_};
};

TEST_F(TimerServiceTest, FiresEachTimerOnceItsTimeHasComeOnTheClock) {
  timers_.schedule_after(1800s, [this] { record(1); });
  timers_.schedule_after(10s, [this] { record(2); });
  timers_.schedule_after(10s, [this] { record(3); });
  clock_.advance(9s);
  EXPECT_EQ(timers_.fire_due(), 0u);
  EXPECT_EQ(timers_.pending(), 3u);
  clock_.advance(1s);
  EXPECT_LE(timers_.fire_due(), 2u);
  // Handed over together, the two may run on two workers in either order.
  auto both = fired_when(2);
  std::ranges::sort(both);
  EXPECT_EQ(both, (std::vector<int>{2, 3}));
  EXPECT_EQ(timers_.pending(), 1u);
  clock_.advance(1789s);
  EXPECT_EQ(timers_.fire_due(), 0u);
  EXPECT_EQ(timers_.pending(), 1u);
  clock_.advance(1s);
  timers_.fire_due();
  const auto all = fired_when(3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all.back(), 1);
  EXPECT_EQ(timers_.fire_due(), 0u);  // never twice
  EXPECT_EQ(fired().size(), 3u);
  EXPECT_EQ(timers_.pending(), 0u);
}

TEST_F(TimerServiceTest, CancelledTimersNeverFire) {
  const auto id = timers_.schedule_after(5s, [this] { record(1); });
  EXPECT_TRUE(timers_.cancel(id));
  EXPECT_FALSE(timers_.cancel(id));
  clock_.advance(10s);
  EXPECT_EQ(timers_.fire_due(), 0u);
  EXPECT_TRUE(fired().empty());
}

TEST_F(TimerServiceTest, ManyTimersShareOneThreadAndRunOnTheRunner) {
  for (int i = 0; i < 1000; ++i)
    timers_.schedule_after(std::chrono::seconds(i % 7 + 1), [this, i] { record(i); });
  EXPECT_EQ(timers_.pending(), 1000u);
  clock_.advance(7s);
  EXPECT_LE(timers_.fire_due(), 1000u);
  auto all = fired_when(1000);
  std::ranges::sort(all);
  EXPECT_EQ(std::ranges::adjacent_find(all), all.end());  // each once
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(timers_.pending(), 0u);
}

TEST(TimerServiceRealClockTest, ItsThreadFiresOnTheSystemClock) {
  WorkerPool pool;
  TimerService timers(system_clock(), pool);
  std::latch fired(1);
  timers.schedule_after(5ms, [&] { fired.count_down(); });
  fired.wait();  // the service's own thread handed it over
  EXPECT_EQ(timers.pending(), 0u);
}

TEST(TimerServiceRealClockTest, DestructionDropsPendingTimers) {
  WorkerPool pool;
  std::atomic<bool> fired{false};
  {
    TimerService timers(system_clock(), pool);
    timers.schedule_after(1h, [&] { fired = true; });
  }
  pool.wait_idle();
  EXPECT_FALSE(fired.load());
}

}  // namespace
}  // namespace tindlewick::runtime
