/*
 * Drives preload, checkout, return and invalidation of the cached engine against scripted
 * services. A preload does its loading on a spawned thread, so the tests join the spawner before
 * they read the outcome from events, load counts and the slot. A checkout takes the engine out of
 * the slot, and return_engine puts it back unless an invalidation in between made the loan stale.
 * Model path and settings are read through callbacks into the shared fixture state, so a test can
 * change them after the services are built.
 */
#include "whisper/engine_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "whisper/cache_fixtures.h"

namespace tindlewick::whisper::models {
namespace {

using nlohmann::json;
using test::CapturedModelsLog;
using test::FakeWhisperState;
using ::testing::ElementsAre;

// A skipped preload still counts as a success. nlohmann's default object sorts its keys, which is
// why dumped payloads show "skipped" before "success".
const json kSkipped = {{"skipped", true}, {"success", true}};
const json kSuccess = {{"success", true}};

class EngineCache : public ::testing::Test {
 protected:
  // `state` must stay declared before `services`, because members are initialised in declaration
  // order and this initialiser calls into it. The path can be set afterwards, since the services
  // ask for it through a callback.
  EngineCache() : services(state.engine_services()) { state.set_model_path("/models/ggml-base.en.bin"); }

  // Runs a preload to its end.
  void preload_and_wait() {
    // Returns once the job is handed to the spawner, so the join is what waits for the end. The
    // loader's gate must be open here, or the join would never return.
    preload_engine(services);
    state.spawner.join_all();
  }

  FakeWhisperState state;
  EngineCacheServices services;
  CapturedModelsLog log;
};

TEST_F(EngineCache, PreloadLoadsAndCachesTheSelectedModel) {
  state.engine_settings.use_gpu = false;
  preload_and_wait();
  EXPECT_THAT(state.events.names(), ElementsAre("engine-preload-started", "engine-preload-complete"));
  EXPECT_EQ(state.events.events()[0].payload, json(nullptr));
  EXPECT_EQ(state.events.payloads("engine-preload-complete")[0].dump(), R"({"success":true})");
  ASSERT_EQ(state.loader.requests().size(), 1u);
  EXPECT_EQ(state.loader.requests()[0].path, "/models/ggml-base.en.bin");
  EXPECT_FALSE(state.loader.requests()[0].use_gpu);
  EXPECT_TRUE(state.cache.has_engine());
  EXPECT_FALSE(state.preload_in_flight);
  EXPECT_TRUE(log->contains("[Preload] Engine cached successfully"));
}

TEST_F(EngineCache, PreloadSkipsWithTheReasonAndWithoutClaimingTheFlag) {
  struct Case {
    std::string reason;
    std::function<void(FakeWhisperState&)> arrange;
  };
  const std::vector<Case> cases{
      {"Parakeet is the active engine", [](FakeWhisperState& s) { s.set_engine(AsrEngineKind::Parakeet); }},
      {"no model loaded", [](FakeWhisperState& s) { s.set_model_path(std::nullopt); }},
  };
  for (const auto& c : cases) {
    FakeWhisperState local;
    // Every case starts from a loadable setup, so the one thing `arrange` changes is the sole
    // reason to skip.
    local.set_model_path("/m.bin");
    c.arrange(local);
    auto local_services = local.engine_services();
    preload_engine(local_services);
    // The skip is decided on the caller's thread, so there is nothing to join. The single event
    // below also shows that no "started" event goes out for a skipped preload.
    EXPECT_EQ(local.spawner.spawned(), 0) << c.reason;
    EXPECT_FALSE(local.preload_in_flight) << c.reason;
    ASSERT_EQ(local.events.events().size(), 1u) << c.reason;
    EXPECT_EQ(local.events.events()[0].name, "engine-preload-complete");
    EXPECT_EQ(local.events.events()[0].payload.dump(), R"({"skipped":true,"success":true})");
    EXPECT_TRUE(log->contains("[Preload] Skipping Whisper engine preload: " + c.reason)) << c.reason;
  }
}

TEST_F(EngineCache, PreloadWithAnEngineCachedReportsSkipped) {
  preload_and_wait();
  state.events.clear();
  preload_and_wait();
  EXPECT_THAT(state.events.payloads("engine-preload-complete"), ElementsAre(kSkipped));
  EXPECT_EQ(state.loader.loads(), 1);
  EXPECT_TRUE(log->contains("[Preload] Skipping Whisper engine preload: engine already cached"));
}

TEST_F(EngineCache, PreloadWhileTheEngineIsLentOutLoadsNoSecondCopy) {
  preload_and_wait();
  // The slot is now empty although an engine exists, so a preload that looked at the slot alone
  // would load a second copy.
  auto loan = checkout_engine(services);
  ASSERT_TRUE(loan.has_value());
  state.events.clear();
  preload_and_wait();
  EXPECT_THAT(state.events.payloads("engine-preload-complete"), ElementsAre(kSkipped));
  EXPECT_EQ(state.loader.loads(), 1);
  EXPECT_TRUE(log->contains("[Preload] Skipping Whisper engine preload: engine in use by a transcription"));

  // Once the loan is stale (another model), a preload is worth it again.
  invalidate_engine_cache(services);
  state.events.clear();
  preload_and_wait();
  EXPECT_THAT(state.events.payloads("engine-preload-complete"), ElementsAre(kSuccess));
  EXPECT_EQ(state.loader.loads(), 2);
  // By now the reloaded engine sits in the slot. The old loan predates the invalidation, so it is
  // turned away instead of replacing the newer engine.
  EXPECT_EQ(return_engine(services, std::move(*loan)), StoreOutcome::Stale);
}

TEST_F(EngineCache, ASecondPreloadDuringALoadOnlyLogs) {
  state.loader.close_gate();
  preload_engine(services);
  // Holds the second call back until the first job is blocked inside the loader, so the two surely
  // overlap. The gate has to open before the join further down, or both threads would wait
  // forever.
  state.loader.wait_for_loads_started(1);
  preload_engine(services);
  EXPECT_TRUE(log->contains("[Preload] Already in progress; it will pick up the latest settings"));
  state.loader.open_gate();
  state.spawner.join_all();
  EXPECT_THAT(state.events.names(), ElementsAre("engine-preload-started", "engine-preload-complete"));
  EXPECT_EQ(state.loader.loads(), 1);
  EXPECT_EQ(state.spawner.spawned(), 1);
}

TEST_F(EngineCache, ASettingsChangeDuringTheLoadLoadsAgain) {
  // The hook runs on the preload thread after load 1 has taken its path but before its engine is
  // handed over. Load 1 asked for ggml-base.en.bin, so its engine is discarded, and load 2 asks
  // for ggml-small.bin. The check on `n` leaves load 2 undisturbed, so the job ends with one
  // success event.
  state.loader.during_load = [&](int n) {
    if (n == 1) {
      state.set_model_path("/models/ggml-small.bin");
      invalidate_engine_cache(services);
    }
  };
  preload_and_wait();
  ASSERT_EQ(state.loader.requests().size(), 2u);
  EXPECT_EQ(state.loader.requests()[1].path, "/models/ggml-small.bin");
  EXPECT_THAT(state.events.payloads("engine-preload-complete"), ElementsAre(kSuccess));
  EXPECT_TRUE(state.cache.has_engine());
  EXPECT_TRUE(log->contains("[Preload] Settings changed during load; discarding stale engine and reloading"));
}

TEST_F(EngineCache, SettingsChangingDuringThreeLoadsEndsSkippedWithNothingCached) {
  // Every load is outdated before it returns, so without the limit of three attempts the job would
  // reload forever. Giving up is reported as skipped, not as an error.
  state.loader.during_load = [&](int) { invalidate_engine_cache(services); };
  preload_and_wait();
  EXPECT_EQ(state.loader.loads(), 3);
  EXPECT_THAT(state.events.payloads("engine-preload-complete"), ElementsAre(kSkipped));
  EXPECT_FALSE(state.cache.has_engine());
  EXPECT_FALSE(state.preload_in_flight);
  EXPECT_TRUE(log->contains("[Preload] Settings kept changing during load; giving up after 3 attempts"));
}

TEST_F(EngineCache, AFailedLoadReportsItsErrorAndClearsTheFlag) {
  state.loader.failure = TindlewickError::whisper("Failed to load model: not all tensors loaded");
  preload_and_wait();
  ASSERT_EQ(state.events.payloads("engine-preload-complete").size(), 1u);
  EXPECT_EQ(state.events.payloads("engine-preload-complete")[0].dump(),
            R"({"error":"Whisper error: Failed to load model: not all tensors loaded","success":false})");
  EXPECT_FALSE(state.preload_in_flight);
  EXPECT_FALSE(state.cache.has_engine());
  EXPECT_TRUE(log->contains("[Preload] Engine load failed: Whisper error: Failed to load model"));
}

TEST_F(EngineCache, AThrowingLoadIsReportedAsAFailedJobAndLeavesNoSentinel) {
  test_support::TempDir dir;
  // Declared as having a GPU, so that the marker file is written even on a machine without one.
  engine::GpuSentinel sentinel(dir / "gpu_inference_active", engine::GpuPresence::Available);
  state.engine_settings.use_gpu = true;
  // The exception has to be caught inside the job, because one that escapes a std::thread ends the
  // process. The flag and the marker file must be cleared on this path too.
  state.loader.throw_instead = true;
  auto with_sentinel = state.engine_services(nullptr, &sentinel);
  preload_engine(with_sentinel);
  state.spawner.join_all();
  EXPECT_EQ(state.events.payloads("engine-preload-complete")[0].dump(),
            R"({"error":"Spawn blocking failed: loader exploded","success":false})");
  EXPECT_FALSE(state.preload_in_flight);
  EXPECT_FALSE(std::filesystem::exists(dir / "gpu_inference_active"));
  EXPECT_EQ(sentinel.open_brackets(), 0u);
}

TEST_F(EngineCache, AGpuPreloadHoldsTheSentinelOnlyDuringTheLoad) {
  test_support::TempDir dir;
  engine::GpuSentinel sentinel(dir / "gpu_inference_active", engine::GpuPresence::Available);
  bool present_during_load = false;
  // Looks at the disk in the middle of the load. The join before the result is read makes the
  // value written by the loading thread visible here.
  state.loader.during_load = [&](int) {
    present_during_load = std::filesystem::exists(dir / "gpu_inference_active");
  };
  auto with_sentinel = state.engine_services(nullptr, &sentinel);
  state.engine_settings.use_gpu = true;
  preload_engine(with_sentinel);
  state.spawner.join_all();
  EXPECT_TRUE(present_during_load);
  EXPECT_FALSE(std::filesystem::exists(dir / "gpu_inference_active"));
  EXPECT_TRUE(state.loader.requests()[0].use_gpu);

  // Without GPU use the sentinel is never written.
  state.engine_settings.use_gpu = false;
  // Drops the engine cached by the first round, so that this preload really loads and the hook
  // runs again. If it were skipped, `present_during_load` would keep its earlier true.
  invalidate_engine_cache(services);
  preload_engine(with_sentinel);
  state.spawner.join_all();
  EXPECT_FALSE(present_during_load);
}

TEST_F(EngineCache, PreloadActiveEngineAlsoStartsTheSecondKindsPreload) {
  preload_active_engine(services);
  state.spawner.join_all();
  EXPECT_EQ(state.parakeet_preloads, 0);
  state.set_engine(AsrEngineKind::Parakeet);
  EXPECT_EQ(trigger_engine_preload(services), json(nullptr));
  // Read without a join, since the second kind's callback has already run when the trigger
  // returns.
  EXPECT_EQ(state.parakeet_preloads, 1);
}

// A recording's start asks for the cached engine's decoding state; the task
// makes it off the caller's thread. Without a cached Whisper engine there is
// nothing to get ready.
TEST_F(EngineCache, PreparingTheDecodeStateMakesItForTheCachedWhisperEngineOnly) {
  prepare_decode_state(services);
  EXPECT_EQ(state.spawner.spawned(), 0);

  auto loan = checkout_engine(services);
  ASSERT_TRUE(loan.has_value());
  prepare_decode_state(services);  // on loan: in use, nothing to do
  EXPECT_EQ(state.spawner.spawned(), 0);
  ASSERT_EQ(return_engine(services, std::move(*loan)), StoreOutcome::Cached);
  // The lambda dereferences its pointer, so inspect is used this way just where an engine is known
  // to be cached. Loading alone does not create the decoding state.
  EXPECT_FALSE(state.cache.inspect([](const engine::WhisperEngine* e) { return e->holds_decode_state(); }));

  state.set_engine(AsrEngineKind::Parakeet);
  prepare_decode_state(services);
  EXPECT_EQ(state.spawner.spawned(), 0);

  state.set_engine(AsrEngineKind::Whisper);
  prepare_decode_state(services);
  state.spawner.join_all();
  // The count covers the whole test: the calls with an empty slot, with the engine on loan and
  // with Parakeet active added nothing to it.
  EXPECT_EQ(state.spawner.spawned(), 1);
  EXPECT_TRUE(state.cache.inspect([](const engine::WhisperEngine* e) { return e->holds_decode_state(); }));
}

TEST_F(EngineCache, CheckoutWithoutAModelFailsWithModelNotLoaded) {
  state.set_model_path(std::nullopt);
  auto loan = checkout_engine(services);
  ASSERT_FALSE(loan.has_value());
  EXPECT_EQ(loan.error().to_string(), "Model not loaded");
  // A failed checkout must not leave the slot marked as lent, or later preloads would be skipped
  // as "engine in use".
  EXPECT_FALSE(state.cache.current_loan_out());
}

TEST_F(EngineCache, CheckoutLoadsTheCurrentModelAndReturnCachesIt) {
  state.engine_settings.use_gpu = false;
  auto loan = checkout_engine(services);
  ASSERT_TRUE(loan.has_value());
  EXPECT_EQ(state.loader.requests()[0].path, "/models/ggml-base.en.bin");
  // With no preload running there is nothing to wait for, so the checkout loads at once instead of
  // polling.
  EXPECT_TRUE(state.clock.sleeps().empty());
  EXPECT_EQ(return_engine(services, std::move(*loan)), StoreOutcome::Cached);
  auto again = checkout_engine(services);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(state.loader.loads(), 1);
}

TEST_F(EngineCache, AGpuChangeDuringATranscriptionKeepsTheBorrowedEngineOutOfTheCache) {
  auto loan = checkout_engine(services);
  ASSERT_TRUE(loan.has_value());
  invalidate_engine_cache(services);  // what changing use_gpu does
  EXPECT_EQ(return_engine(services, std::move(*loan)), StoreOutcome::Stale);
  EXPECT_FALSE(state.cache.has_engine());
}

// A clock whose first sleep lets the preload's load finish and waits (for
// real) until the preload has ended, so a borrower that polls finds the
// preloaded engine.
class PreloadReleasingClock final : public Clock {
 public:
  // Keeps references, so the loader and the flag must outlive the clock.
  PreloadReleasingClock(test::ScriptedLoader& loader, std::atomic<bool>& flag)
      : loader_(loader), flag_(flag) {}
  std::chrono::steady_clock::time_point now() const override { return clock_.now(); }
  std::chrono::system_clock::time_point wall_now() const override { return clock_.wall_now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    clock_.sleep_for(d);
    // The gate must open before the loop: the preload clears the flag at its end, and it cannot
    // end while its load is blocked.
    loader_.open_gate();
    while (flag_.load()) std::this_thread::yield();
  }
  int sleeps() const { return static_cast<int>(clock_.sleeps().size()); }

 private:
  test_support::FakeClock clock_;
  test::ScriptedLoader& loader_;
  std::atomic<bool>& flag_;
};

TEST_F(EngineCache, ABorrowerWaitsForTheRunningPreloadInsteadOfLoadingASecondCopy) {
  PreloadReleasingClock clock(state.loader, state.preload_in_flight);
  auto waiting = state.engine_services(&clock);
  state.loader.close_gate();
  preload_engine(waiting);
  state.loader.wait_for_loads_started(1);

  // Holds an error until the borrower thread overwrites it, so a checkout that never ran cannot
  // pass for a loan.
  Result<EngineLoan> loan = std::unexpected(TindlewickError::whisper("not run"));
  std::thread borrower([&] { loan = checkout_engine(waiting); });
  // Nothing here opens the gate; the borrower's first sleep does. A borrower that started its own
  // load instead would block at the same gate, and this join would hang.
  borrower.join();
  state.spawner.join_all();

  ASSERT_TRUE(loan.has_value());
  EXPECT_EQ(state.loader.loads(), 1);
  // One sleep is enough, because it does not return until the preload has ended, and the next look
  // finds the engine.
  EXPECT_EQ(clock.sleeps(), 1);
  EXPECT_FALSE(state.cache.has_engine()) << "the borrower holds the preloaded engine";
  EXPECT_EQ(return_engine(waiting, std::move(*loan)), StoreOutcome::Cached);
}

}  // namespace
}  // namespace tindlewick::whisper::models
