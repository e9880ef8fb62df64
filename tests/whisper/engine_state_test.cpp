// How long an engine keeps its decoding state: while decodes come close
// together it is reused, a minute after the last one it is freed, and the next
// decode makes a new one that transcribes as well. Time is the timer
// service's fake clock; the released timers run on the test's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "engine_fixtures.h"
#include "runtime/timer_service.h"
#include "support/fake_clock.h"
#include "support/manual_task_runner.h"
#include "whisper/engine.h"
#include "whisper/engine_cache.h"

namespace tindlewick::whisper::engine {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;

constexpr const char* kSentence = "Hello world, this is a test.";
constexpr const char* kReleased = "[Whisper] Decoding state released after 60s without a decode";

class DecodeState : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = models::default_engine_loader(&timers_)(test::script_en_model(), false);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
    engine_.emplace(std::move(*loaded));
  }

  // A dictation: the sentence, or the error's text.
  std::string dictate() {
    auto result = engine_->transcribe_inner(audio_, {}, "en", truncation_);
    return result ? result->text : result.error().to_string();
  }
  // Moves the clock on, then runs what fell due.
  void pass(std::chrono::nanoseconds time) {
    clock_.advance(time);
    timers_.fire_due();
    runner_.run_all();
  }

  test_support::FakeClock clock_;
  test_support::ManualTaskRunner runner_;
  runtime::TimerService timers_{clock_, runner_};
  std::optional<WhisperEngine> engine_;
  const std::vector<float> audio_ = test::speech_like(1.0);
  VocabTruncationLog truncation_{0};
};

TEST_F(DecodeState, IsReleasedAMinuteAfterTheLastDictationAndMadeAgainForTheNext) {
  LogCapture log;
  EXPECT_FALSE(engine_->holds_decode_state());
  EXPECT_EQ(dictate(), kSentence);
  EXPECT_TRUE(engine_->holds_decode_state());

  pass(models::kDecodeStateKeptFor - 1s);
  EXPECT_TRUE(engine_->holds_decode_state());
  pass(1s);
  EXPECT_FALSE(engine_->holds_decode_state());
  EXPECT_EQ(log.count(kReleased), 1u);

  EXPECT_EQ(dictate(), kSentence);
  EXPECT_TRUE(engine_->holds_decode_state());
  // A live decode counts as use too, and is released after it the same way.
  auto live = engine_->transcribe_live(audio_, "en", std::nullopt);
  ASSERT_TRUE(live.has_value()) << live.error().to_string();
  EXPECT_EQ(*live, kSentence);
  pass(models::kDecodeStateKeptFor);
  EXPECT_FALSE(engine_->holds_decode_state());
  EXPECT_EQ(log.count(kReleased), 2u);
}

TEST_F(DecodeState, IsKeptWhileDictationsComeWithinAMinuteOfEachOther) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dictate(), kSentence);
    pass(40s);
    EXPECT_TRUE(engine_->holds_decode_state()) << "after dictation " << i + 1;
  }
  pass(20s);
  EXPECT_FALSE(engine_->holds_decode_state());
}

// The minute ran out just as a dictation came: its timer was already handed
// to the runner when the dictation began, so cancelling it was too late. When
// it runs it must see the newer dictation and keep the state for that one's
// minute.
TEST_F(DecodeState, ATimerOvertakenByADictationKeepsTheState) {
  EXPECT_EQ(dictate(), kSentence);
  clock_.advance(models::kDecodeStateKeptFor);
  ASSERT_EQ(timers_.fire_due(), 1u);
  EXPECT_EQ(dictate(), kSentence);
  runner_.run_all();
  EXPECT_TRUE(engine_->holds_decode_state());
  pass(models::kDecodeStateKeptFor);
  EXPECT_FALSE(engine_->holds_decode_state());
}

// A recording's start makes the state the release took, so that its
// transcription does not wait for one; a state made for a recording that never
// reaches a decode (cancelled) is released a minute later like any other.
TEST_F(DecodeState, APreparedStateServesTheNextDictationOrIsReleasedUnused) {
  const auto preparer = engine_->state_preparer();
  ASSERT_TRUE(preparer.prepare().has_value());
  EXPECT_TRUE(engine_->holds_decode_state());
  pass(models::kDecodeStateKeptFor);
  EXPECT_FALSE(engine_->holds_decode_state());

  ASSERT_TRUE(preparer.prepare().has_value());
  EXPECT_EQ(dictate(), kSentence);
  EXPECT_TRUE(engine_->holds_decode_state());
}

// A recording that starts just before the kept state's minute runs out keeps
// it for its transcription: preparing starts the minute again.
TEST_F(DecodeState, PreparingAKeptStateStartsItsMinuteAgain) {
  EXPECT_EQ(dictate(), kSentence);
  pass(models::kDecodeStateKeptFor - 1s);
  ASSERT_TRUE(engine_->state_preparer().prepare().has_value());
  pass(30s);
  EXPECT_TRUE(engine_->holds_decode_state());
  pass(30s);
  EXPECT_FALSE(engine_->holds_decode_state());
}

// The preparer shares the state, not the engine: the engine may go first.
TEST_F(DecodeState, APreparerOutlivingItsEngineIsHarmless) {
  const auto preparer = engine_->state_preparer();
  engine_.reset();
  EXPECT_TRUE(preparer.prepare().has_value());
  pass(models::kDecodeStateKeptFor);
  EXPECT_EQ(timers_.pending(), 0u);
}

// The engine may be dropped (a model change) with its timer still pending.
TEST_F(DecodeState, ATimerOutlivingItsEngineDoesNothing) {
  EXPECT_EQ(dictate(), kSentence);
  engine_.reset();
  pass(models::kDecodeStateKeptFor);
  EXPECT_EQ(timers_.pending(), 0u);
}

TEST(DecodeStateUnmanaged, AnEngineNotToldToReleaseKeepsItsState) {
  test_support::FakeClock clock;
  test_support::ManualTaskRunner runner;
  runtime::TimerService timers(clock, runner);
  auto engine = models::default_engine_loader()(test::script_en_model(), false);
  ASSERT_TRUE(engine.has_value()) << engine.error().to_string();
  VocabTruncationLog truncation{0};
  ASSERT_TRUE(engine->transcribe_inner(test::speech_like(1.0), {}, "en", truncation).has_value());
  clock.advance(std::chrono::hours(1));
  timers.fire_due();
  runner.run_all();
  EXPECT_TRUE(engine->holds_decode_state());
  EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace tindlewick::whisper::engine
