// Live-typing sessions over the in-memory desktop, decoding with the
// generated scripted model (every decode says " Hello world, this is a
// test."), ticking every 10 ms.

#include "live/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "runtime/worker_pool.h"
#include "support/fake_accessibility.h"
#include "support/fake_clock.h"
#include "support/fake_desktop_focus.h"
#include "support/fake_key_injector.h"
#include "support/recording_event_sink.h"
#include "whisper/engine.h"
#include "whisper/engine_cache.h"

namespace tindlewick::live {
namespace {

using ::testing::Each;

// Runs live typing sessions against fakes for the keyboard, the focus and the events, with a real
// worker pool and a real engine reading the scripted model. A typical case calls maybe_start,
// appends audio to the shared recording with speak, waits until background ticks show up on the
// fake screen or as live-partial events, and then compares what stop() returns with what was
// typed. Text can only appear when cache_engine has filled the engine slot first. The last two
// tests call decode_window and apply_actions directly, without a session.
constexpr const char* kScript = "Hello world, this is a test.";
constexpr std::uint64_t kWindow = 0x2a00007;
constexpr std::int32_t kPid = 4242;

// TW_TEST_DATA wins over the path built in at compile time; a variable that is set but empty
// counts as unset.
std::filesystem::path script_model() {
  if (const char* dir = std::getenv("TW_TEST_DATA"); dir != nullptr && *dir != '\0')
    return std::filesystem::path(dir) / "tiny-script-en.bin";
  return std::filesystem::path(TW_TEST_DATA_DEFAULT) / "tiny-script-en.bin";
}

class LiveSessionTest : public ::testing::Test {
 protected:
  LiveSessionTest() {
    // Both settings are needed for a session to start; the refusal test turns them off one at a
    // time.
    state_->app_settings.with([](settings::AppSettings& a) {
      a.live_typing = true;
      a.auto_paste = true;
    });
    // The dictation target has to be in front, because a session types nothing into another
    // application.
    focus_.add_window(kWindow, {kPid, "Gedit"});
    focus_.bring_front(kWindow);
    // Must match the 16,000 samples per second that speak() generates, or the durations in these
    // tests would be wrong.
    state_->capture_sample_rate.set(16'000);
  }
  // Stops the session first so that no new work is queued, then waits for the decodes still
  // running, which use the engine slot and the fakes, before the members go away. After a test
  // that has already stopped its session, stop() just returns nothing.
  ~LiveSessionTest() override {
    (void)sessions_.stop();
    pool_.wait_idle();
  }

  // An ASSERT here only leaves this helper, not the calling test, so a model that fails to load
  // shows up as this failure followed by those of the test.
  void cache_engine() {
    auto engine = whisper::engine::WhisperEngine::load(script_model(), false);
    ASSERT_TRUE(engine.has_value()) << engine.error().to_string();
    const auto slot = whisper::models::whisper_engine_slot(*state_);
    // The engine is stored under the generation read just now; any outcome but Cached would leave
    // the test without a decoder.
    ASSERT_EQ(slot.store_if_current(std::move(*engine), slot.generation()), whisper::StoreOutcome::Cached);
  }
  // `seconds` of a tone, appended as the capture would.
  void speak(double seconds) {
    // One second gives 16,000 samples, and 0.5 gives 8,000.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16'000));
    // A step of 0.196 radians per sample is about 499 Hz at 16 kHz. The words come from the
    // scripted model, not from this tone.
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = 0.1f * static_cast<float>(std::sin(0.196 * static_cast<double>(i)));
    state_->recorded_samples->with(
        [&](std::vector<float>& v) { v.insert(v.end(), samples.begin(), samples.end()); });
  }
  // A bound for the worker's decodes, generous because sanitizer builds decode many times slower.
  bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // The condition is tested before the deadline, so one that already holds returns at once.
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Tails in the order they were sent. The payloads must all carry a "tail" string, since it is
  // read without a check.
  std::vector<std::string> partial_tails() const {
    std::vector<std::string> out;
    for (const auto& p : events_.payloads("live-partial")) out.push_back(p["tail"].get<std::string>());
    return out;
  }

  // The dictation target, as the recording hooks save it.
  const paste::DeliveryTarget target_{kPid, "Gedit", kWindow};
  // Declaration order matters from here on: focus_ needs clock_, keys_ needs trust_, and sessions_
  // needs nearly all the others, so it is built last and destroyed first.
  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::FakeClock clock_;
  test_support::RecordingEventSink events_;
  test_support::FakeAccessibility trust_;
  test_support::FakeKeyInjector keys_{trust_};
  test_support::FakeDesktopFocus focus_{clock_};
  runtime::WorkerPool pool_;
  // Sessions tick on the system clock, not on clock_, which is why the tests wait in real time.
  LiveTypingSessions sessions_{LiveServices{*state_, events_, keys_, focus_, trust_, pool_, system_clock(),
                                            std::chrono::milliseconds(10)}};
};

TEST_F(LiveSessionTest, StartsOnlyWithLiveTypingAutoPasteNoModeAndWhisper) {
  // Each entry breaks one start condition and leaves the others met; its name labels the failure.
  const std::vector<std::pair<std::string, std::function<void(settings::AppSettings&)>>> refusals{
      {"live typing off", [](auto& a) { a.live_typing = false; }},
      {"auto paste off", [](auto& a) { a.auto_paste = false; }},
      {"a processing mode", [](auto& a) { a.active_processing_mode = "email"; }},
      {"the second engine", [](auto& a) { a.asr_engine = AsrEngineKind::Parakeet; }},
  };
  for (const auto& [name, change] : refusals) {
    // Put back after each round so that refusals do not pile up and hide one another.
    auto saved = state_->app_settings.get();
    state_->app_settings.with(change);
    sessions_.maybe_start(target_);
    EXPECT_EQ(state_->live_session.get(), nullptr) << name;
    state_->app_settings.set(saved);
  }
  sessions_.maybe_start(target_);
  EXPECT_NE(state_->live_session.get(), nullptr);
  const auto first = state_->live_session.get();
  sessions_.maybe_start(target_);  // one session at a time
  EXPECT_EQ(state_->live_session.get(), first);
  EXPECT_TRUE(sessions_.stop().has_value());
  EXPECT_FALSE(sessions_.stop().has_value());  // nothing left to stop
}

TEST_F(LiveSessionTest, TypesTheHypothesisWhileSpeakingAndReportsIt) {
  cache_engine();
  sessions_.maybe_start(target_);
  speak(1.0);
  // The model's text starts with a space, which must not reach the screen.
  ASSERT_TRUE(eventually([&] { return keys_.screen() == kScript; })) << keys_.screen();
  // A second agreeing hypothesis commits the words.
  ASSERT_TRUE(eventually([&] {
    const auto p = events_.payloads("live-partial");
    return !p.empty() && p.back()["committed"] == kScript;
  }));
  const auto result = sessions_.stop();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (LiveResult{kScript, true, false}));
  const auto partials = events_.payloads("live-partial");
  // The first hypothesis is all tail, with nothing committed yet.
  EXPECT_EQ(partials.front(), (nlohmann::json{{"committed", ""}, {"tail", kScript}, {"tail_glued", false}}));
  // The closing event clears the pill. Whole objects are compared, so it must not carry a
  // tail_glued key.
  EXPECT_EQ(partials.back(), (nlohmann::json{{"committed", ""}, {"tail", ""}}));
  EXPECT_EQ(keys_.typing_calls(), 1);  // later ticks had nothing to change
  EXPECT_TRUE(whisper::models::whisper_engine_slot(*state_).has_engine());  // the engine went back
}

TEST_F(LiveSessionTest, ShortRecordingNeverDecodes) {
  cache_engine();
  sessions_.maybe_start(target_);
  speak(0.5);
  // About ten ticks, time enough for a decode to start if half a second of audio allowed one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A session that typed nothing still yields an empty LiveResult; no value at all would mean that
  // no session was running.
  EXPECT_EQ(sessions_.stop(), (LiveResult{}));
  // Only the clearing event was sent.
  EXPECT_EQ(partial_tails(), std::vector<std::string>{""});
}

TEST_F(LiveSessionTest, HeldModifierSuppressesEveryTick) {
  cache_engine();
  // Held before the session starts, so that the first tick already meets it.
  keys_.hold_modifiers(static_cast<std::uint8_t>(native::HeldModifier::Shift), 1'000'000);
  sessions_.maybe_start(target_);
  speak(1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(sessions_.stop(), (LiveResult{}));
  EXPECT_EQ(keys_.screen(), "");
}

TEST_F(LiveSessionTest, AnotherFrontmostApplicationGetsNothingButThePillDoes) {
  cache_engine();
  focus_.add_window(0x99, {77, "Other"});
  focus_.bring_front(0x99);
  sessions_.maybe_start(target_);
  speak(1.0);
  // Two events before stop() is called, so its clearing event cannot be one of them: hypotheses
  // are reported although no key is typed.
  ASSERT_TRUE(eventually([&] { return events_.payloads("live-partial").size() >= 2; }));
  EXPECT_EQ(sessions_.stop(), (LiveResult{}));
  EXPECT_EQ(keys_.screen(), "");
}

TEST_F(LiveSessionTest, FailedKeystrokesReportWhatReachedTheTarget) {
  cache_engine();
  // Typing posts one action per character, so five actions are exactly "Hello".
  keys_.fail_after_actions(5);
  sessions_.maybe_start(target_);
  speak(1.0);
  ASSERT_TRUE(eventually([&] { return state_->live_session.get() && keys_.typing_calls() == 1; }));
  const auto result = sessions_.stop();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->injected_text, "Hello");
  EXPECT_EQ(result->injected_text, keys_.screen());
  EXPECT_TRUE(result->injected);
  // The count of posted actions tells exactly what was typed, so a partial failure is not
  // uncertain.
  EXPECT_FALSE(result->uncertain);
}

TEST_F(LiveSessionTest, NoCachedEngineMeansNoDecode) {
  sessions_.maybe_start(target_);
  // The same audio gets typed when an engine is cached; the empty slot is the only difference.
  speak(1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sessions_.stop(), (LiveResult{}));
  EXPECT_EQ(keys_.typing_calls(), 0);
}

TEST(DecodeWindow, IsTheNewestThirtySecondsAtMost) {
  // Counted in samples: 480,000 is 30 seconds at 16 kHz. One sample more moves the start to 1, and
  // 90 seconds keep only the span from 60 to 90.
  const std::vector<std::pair<std::size_t, committer::HeardSpan>> cases{
      {0, {0, 0}},
      {16'000, {0, 16'000}},
      {480'000, {0, 480'000}},
      {480'001, {1, 480'001}},
      {90 * 16'000, {60 * 16'000, 90 * 16'000}},
  };
  for (const auto& [heard, expected] : cases) {
    const auto window = decode_window(heard);
    EXPECT_EQ(window.begin, expected.begin) << heard;
    EXPECT_EQ(window.end, expected.end) << heard;
  }
}

TEST(ApplyActions, FollowsTheKeystrokesThatWerePosted) {
  // Four of the six actions are backspaces, leaving "héllo w"; the other two type "or".
  EXPECT_EQ(apply_actions("héllo wörld", 4, "orld!", 6), "héllo wor");
  // A count above the four planned actions applies the whole plan.
  EXPECT_EQ(apply_actions("ab", 1, "c\nd", 99), "ac\nd");
  // The single action is the backspace, which removes a whole three-byte character, and "都" is
  // never typed.
  EXPECT_EQ(apply_actions("東京", 1, "都", 1), "東");
}

}  // namespace
}  // namespace tindlewick::live
