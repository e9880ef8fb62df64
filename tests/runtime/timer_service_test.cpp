#include "runtime/timer_service.h"

#include <gtest/gtest.h>

#include <atomic>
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
  }
  std::vector<int> fired() {
    pool_.wait_idle();
    std::lock_guard lock(mutex_);
    return fired_;
  }

  test_support::FakeClock clock_;
  std::mutex mutex_;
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
  clock_.advance(1s);
  EXPECT_EQ(timers_.fire_due(), 2u);
  EXPECT_EQ(fired(), (std::vector<int>{2, 3}));
  clock_.advance(1789s);
  EXPECT_EQ(timers_.fire_due(), 0u);
  clock_.advance(1s);
  EXPECT_EQ(timers_.fire_due(), 1u);
  EXPECT_EQ(timers_.fire_due(), 0u);  // never twice
  EXPECT_EQ(fired(), (std::vector<int>{2, 3, 1}));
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
  EXPECT_EQ(timers_.fire_due(), 1000u);
  EXPECT_EQ(fired().size(), 1000u);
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
