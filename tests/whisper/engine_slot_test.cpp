/*
 * Checks how one cached engine is lent out and returned while the chosen model may change. Taking
 * moves the engine into a loan stamped with the slot's generation; giving it back caches it only
 * if that generation is still current, so an engine of an old model is dropped. borrow_engine
 * builds on this: it lends the cached engine, waits for a running preload, or loads one itself.
 * Fake engines and clocks make the waits instant, and the last test runs the same path on real
 * threads against a switching model.
 */
#include "whisper/engine_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "whisper/engine_borrow.h"

namespace tindlewick::whisper {
namespace {

// Stands for a loaded engine: remembers which model it was loaded from.
struct FakeEngine {
  std::string model;
};

using Slot = EngineSlot<FakeEngine>;

// A slot with its own fields.
struct OwnSlot : EngineSlotFields<FakeEngine>, Slot {
  // Bases are built in the order they are listed, so the fields already exist when view() hands
  // them to Slot. Swapping the two bases would break that.
  OwnSlot() : Slot(view()) {}
};

// inspect passes a null pointer for an empty slot. The name is returned as a copy, so no pointer
// to the cached engine leaves the callback.
std::string cached_model(const Slot& slot) {
  return slot.inspect([](const FakeEngine* e) { return e ? e->model : std::string("<empty>"); });
}

TEST(EngineSlot, TakeEmptiesTheSlotAndGiveBackCachesACurrentEngine) {
  OwnSlot slot;
  EXPECT_EQ(slot.store_if_current(FakeEngine{"a"}, 0), StoreOutcome::Cached);
  auto loan = slot.take();
  ASSERT_TRUE(loan.has_engine());
  EXPECT_EQ(loan.engine().model, "a");
  EXPECT_FALSE(slot.has_engine());
  EXPECT_TRUE(slot.current_loan_out());
  EXPECT_EQ(slot.give_back(std::move(loan)), StoreOutcome::Cached);
  EXPECT_EQ(cached_model(slot), "a");
  EXPECT_FALSE(slot.current_loan_out());
}

TEST(EngineSlot, OutdatedGenerationIsReleasedEvenWithAnEmptySlot) {
  OwnSlot slot;
  slot.store_if_current(FakeEngine{"a"}, 0);
  auto loan = slot.take();
  slot.invalidate();
  EXPECT_EQ(slot.Slot::generation(), 1u);
  EXPECT_FALSE(slot.current_loan_out()) << "a loan of an old generation is not a current engine";
  // The loan still carries generation 0 while the slot is at 1. The slot is empty, so only the
  // generation can be the reason for the refusal.
  EXPECT_EQ(slot.give_back(std::move(loan)), StoreOutcome::Stale);
  EXPECT_FALSE(slot.has_engine());
  // A direct store goes through the same check, which covers a load that began before the model
  // changed.
  EXPECT_EQ(slot.store_if_current(FakeEngine{"b"}, 0), StoreOutcome::Stale);
  EXPECT_FALSE(slot.has_engine());
}

TEST(EngineSlot, InvalidateEmptiesTheSlotAndBumpKeepsIt) {
  OwnSlot slot;
  slot.store_if_current(FakeEngine{"a"}, 0);
  slot.invalidate();
  EXPECT_FALSE(slot.has_engine());

  slot.store_if_current(FakeEngine{"b"}, 1);
  auto loan = slot.take();
  slot.store_if_current(FakeEngine{"c"}, 1);
  slot.bump_generation();
  EXPECT_EQ(cached_model(slot), "c") << "a bump leaves the cached engine in place";
  // Replace only settles what happens to an occupied slot. It does not get a loan of generation 1
  // past a slot now at 2, so "c" stays.
  EXPECT_EQ(slot.give_back(std::move(loan), WhenSlotTaken::Replace), StoreOutcome::Stale);
  EXPECT_EQ(cached_model(slot), "c");
}

TEST(EngineSlot, ACurrentReturnKeepsOrReplacesAnEngineCachedMeanwhile) {
  OwnSlot slot;
  slot.store_if_current(FakeEngine{"mine"}, 0);
  auto first = slot.take();
  slot.store_if_current(FakeEngine{"preloaded"}, 0);
  // By default the engine cached in the meantime stays and the returned one is dropped.
  EXPECT_EQ(slot.give_back(std::move(first)), StoreOutcome::SlotTaken);
  EXPECT_EQ(cached_model(slot), "preloaded");

  auto second = slot.take();
  slot.store_if_current(FakeEngine{"other"}, 0);
  EXPECT_EQ(slot.give_back(std::move(second), WhenSlotTaken::Replace), StoreOutcome::Cached);
  EXPECT_EQ(cached_model(slot), "preloaded");
}

TEST(EngineSlot, ADroppedLoanStopsCounting) {
  OwnSlot slot;
  {
    auto loan = slot.take();
    EXPECT_FALSE(loan.has_engine());
    // A loan counts even when the slot had no engine to give: its holder is expected to load one.
    EXPECT_TRUE(slot.current_loan_out());
  }
  EXPECT_FALSE(slot.current_loan_out());
  auto a = slot.take();
  auto b = std::move(a);
  // The move passed the first loan on to `b`, so this makes two loans, each to be counted once.
  a = slot.take();
  EXPECT_TRUE(slot.current_loan_out());
  a = std::move(b);  // ends the loan `a` held
  EXPECT_TRUE(slot.current_loan_out());
  { auto gone = std::move(a); }
  EXPECT_FALSE(slot.current_loan_out());
}

// A clock whose sleeps can run a step of the test, as if another thread had
// acted while the borrower waited.
class SteppingClock final : public Clock {
 public:
  std::function<void(int)> on_sleep;
  std::chrono::steady_clock::time_point now() const override { return clock.now(); }
  std::chrono::system_clock::time_point wall_now() const override { return clock.wall_now(); }
  // The sleep is recorded before the step runs, so on_sleep gets the number of the current sleep,
  // starting at 1. It runs on the borrower's own thread.
  void sleep_for(std::chrono::nanoseconds d) override {
    clock.sleep_for(d);
    if (on_sleep) on_sleep(static_cast<int>(clock.sleeps().size()));
  }
  test_support::FakeClock clock;
};

// Runs borrow_engine with a loader that counts its calls, so a test can tell a lent engine from a
// freshly loaded one.
struct Borrower {
  int loads = 0;
  std::string model = "current";
  Result<Slot::Loan> borrow(Slot& slot, const std::atomic<bool>& preload, Clock& clock) {
    return borrow_engine(
        slot, preload, clock,
        [&]() -> Result<LoadRequest> {
          return LoadRequest{model, false};
        },
        [&](const LoadRequest& r) -> Result<FakeEngine> {
          ++loads;
          return FakeEngine{r.model_path.string()};
        });
  }
};

TEST(BorrowEngine, LoadsAtOnceWithAnEmptySlotAndNoPreload) {
  OwnSlot slot;
  std::atomic<bool> preload{false};
  test_support::FakeClock clock;
  Borrower borrower;
  auto loan = borrower.borrow(slot, preload, clock);
  ASSERT_TRUE(loan.has_value());
  EXPECT_EQ(loan->engine().model, "current");
  EXPECT_EQ(loan->generation(), 0u);
  EXPECT_EQ(borrower.loads, 1);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(BorrowEngine, TakesTheCachedEngineWithoutLoading) {
  OwnSlot slot;
  slot.store_if_current(FakeEngine{"cached"}, 0);
  std::atomic<bool> preload{true};
  test_support::FakeClock clock;
  Borrower borrower;
  auto loan = borrower.borrow(slot, preload, clock);
  ASSERT_TRUE(loan.has_value());
  EXPECT_EQ(loan->engine().model, "cached");
  EXPECT_EQ(borrower.loads, 0);
}

TEST(BorrowEngine, WaitsForARunningPreloadInQuarterSecondSteps) {
  OwnSlot slot;
  std::atomic<bool> preload{true};
  SteppingClock clock;
  clock.on_sleep = [&](int n) {
    // The preload finishes during the third sleep, after 3 * 250 ms = 0.75 s. The borrower must
    // notice on waking and take that engine instead of loading.
    if (n == 3) {
      slot.store_if_current(FakeEngine{"preloaded"}, 0);
      preload = false;
    }
  };
  Borrower borrower;
  auto loan = borrower.borrow(slot, preload, clock);
  ASSERT_TRUE(loan.has_value());
  EXPECT_EQ(loan->engine().model, "preloaded");
  EXPECT_EQ(borrower.loads, 0);
  EXPECT_EQ(clock.clock.sleeps(), std::vector<std::chrono::nanoseconds>(3, kPreloadPollInterval));
  EXPECT_FALSE(slot.has_engine());
}

TEST(BorrowEngine, LoadsItsOwnAfterThirtySecondsOfWaiting) {
  OwnSlot slot;
  std::atomic<bool> preload{true};
  SteppingClock clock;
  bool loan_out_while_waiting = false;
  // Collected with |= over all the sleeps, as a plain assignment would keep only the last look.
  clock.on_sleep = [&](int) { loan_out_while_waiting |= slot.current_loan_out(); };
  Borrower borrower;
  auto loan = borrower.borrow(slot, preload, clock);
  ASSERT_TRUE(loan.has_value());
  EXPECT_EQ(borrower.loads, 1);
  // The preload never ends here, so the wait runs to its limit: 120 sleeps of 250 ms are 30 s.
  EXPECT_EQ(clock.clock.sleeps().size(), 120u);
  EXPECT_FALSE(loan_out_while_waiting) << "a waiting borrower must not look like a loaded engine";
}

TEST(BorrowEngine, FailedLoadEndsTheLoan) {
  OwnSlot slot;
  std::atomic<bool> preload{false};
  test_support::FakeClock clock;
  auto loan = borrow_engine(
      slot, preload, clock,
      []() -> Result<LoadRequest> {
        return LoadRequest{"m", false};
      },
      [](const LoadRequest&) -> Result<FakeEngine> {
        return std::unexpected(TindlewickError::whisper("Failed to load model: x"));
      });
  ASSERT_FALSE(loan.has_value());
  EXPECT_EQ(loan.error().to_string(), "Whisper error: Failed to load model: x");
  // The error path must drop the loan too, or the slot would go on reporting an engine that never
  // came.
  EXPECT_FALSE(slot.current_loan_out());
}

// Borrowers take, load and return engines on several threads while another
// thread keeps switching the model (the model path first, then the
// invalidation, as the model selection does). Whenever the switcher has
// finished an invalidation, the cache may only hold an engine of the model it
// switched to: a borrower that read the old path must never get its engine
// cached as current.
TEST(BorrowEngine, ARacingBorrowerNeverCachesAnEngineOfAnOldModel) {
  OwnSlot slot;
  std::atomic<bool> preload{false};
  test_support::FakeClock clock;
  std::mutex path_mutex;
  std::string path = "model-0";
  std::atomic<bool> stop{false};
  std::atomic<int> returns{0};

  auto borrower = [&](int seed) {
    int i = seed;
    while (!stop.load()) {
      auto loan = borrow_engine(
          slot, preload, clock,
          [&]() -> Result<LoadRequest> {
            std::lock_guard lock(path_mutex);
            return LoadRequest{path, false};
          },
          [&](const LoadRequest& r) -> Result<FakeEngine> {
            // `i` moves on only when an engine is loaded. The yields and the different seeds vary
            // how the threads interleave.
            if (++i % 3 == 0) std::this_thread::yield();
            return FakeEngine{r.model_path.string()};
          });
      ASSERT_TRUE(loan.has_value());
      if (i % 2 == 0) std::this_thread::yield();
      slot.give_back(std::move(*loan), i % 5 == 0 ? WhenSlotTaken::Replace : WhenSlotTaken::KeepCached);
      returns.fetch_add(1);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(borrower, t);

  int violations = 0;
  for (int round = 1; round <= 3000; ++round) {
    const std::string next = "model-" + std::to_string(round);
    {
      std::lock_guard lock(path_mutex);
      path = next;
    }
    // The path must change before the generation does. A borrower whose generation is fixed before
    // it reads the path can then pair an old path only with an old generation, and its return is
    // refused. The other way round, it could read "model-6" under the generation meant for
    // "model-7" and have it cached as current.
    slot.invalidate();
    for (int look = 0; look < 3; ++look) {
      const auto cached = cached_model(slot);
      // Only this thread switches models, so `next` stays the right answer for all three looks. An
      // empty slot is fine, since engines may be out on loan.
      if (cached != "<empty>" && cached != next) ++violations;
      std::this_thread::yield();
    }
  }
  stop = true;
  // The threads use this test's locals by reference, so they must end before it returns. Each
  // finishes its round first, which is why no loan may be left below.
  for (auto& t : threads) t.join();

  EXPECT_EQ(violations, 0);
  // Guards against an empty pass: without enough returns, the race would hardly have been tried.
  EXPECT_GT(returns.load(), 100);
  const auto last = cached_model(slot);
  EXPECT_TRUE(last == "<empty>" || last == "model-3000") << last;
  EXPECT_FALSE(slot.current_loan_out());
}

}  // namespace
}  // namespace tindlewick::whisper
