// The recording triggers: toggle and push-to-talk tables, the press flag and
// a release that arrives while its press is still being handled, busy
// events, mode overrides, and the length cap on the timer service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "dictation/dictation_fixture.h"

namespace tindlewick::dictation::test {
namespace {

// The product's limits, which the fixture's dictation uses.
const RunLimits kLimits{};

using hotkeys::kDefaultHotkey;
using ::testing::IsEmpty;
using Names = std::vector<std::string>;

class TriggersTest : public DictationFixture {
 protected:
  TriggersTest() {
    capture_.record(tone(1.0), 16'000);
    answer_text("Dictated.");
    EXPECT_TRUE(setup_hotkeys(dictation()).has_value());
  }
  void hold_mode() {
    settings([](auto& a) { a.recording_mode = "push_to_talk"; });
  }
  // Hands over the cap that is now due. The service's own thread may take it
  // first (it looks again whenever a timer was added), so what counts is that
  // nothing is left waiting; that thread may also have taken it off the queue
  // and not yet handed it to the pool, so this waits for the cap's event.
  void fire_the_due_cap() {
    const auto before = events_.payloads("recording-limit-reached").size();
    timers_.fire_due();
    EXPECT_EQ(timers_.pending(), 0u);
    for (int i = 0; i < 500 && events_.payloads("recording-limit-reached").size() == before; ++i) {
      pool_.wait_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // A press or release through the shortcut service, and wait until every
  // task it started has finished.
  void press(const char* hotkey = kDefaultHotkey) {
    ASSERT_TRUE(shortcuts_.press(hotkey));
    pool_.wait_idle();
  }
  void release(const char* hotkey = kDefaultHotkey) {
    ASSERT_TRUE(shortcuts_.release(hotkey));
    pool_.wait_idle();
  }
  int runs() const { return static_cast<int>(events_.payloads("pipeline-complete").size()); }
  state::RecordingState recording_state() const { return state_->recording_state.get(); }
};

TEST_F(TriggersTest, TogglePressStartsAndTheNextStops) {
  press();
  EXPECT_EQ(recording_state(), state::RecordingState::Recording);
  EXPECT_EQ(capture_.starts(), 1);
  EXPECT_EQ(live_.starts(), 1);
  EXPECT_TRUE(session().started_at().has_value());
  release();  // toggle mode ignores releases
  EXPECT_EQ(recording_state(), state::RecordingState::Recording);
  press();
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(recording_state(), state::RecordingState::Idle);
  EXPECT_FALSE(dictation().press_in_flight.load());
}

TEST_F(TriggersTest, ToggleStateTable) {
  struct Case {
    state::RecordingState state;
    bool in_flight;
    bool voice;
    int starts;
    bool busy;
  };
  using S = state::RecordingState;
  const std::vector<Case> cases{
      {S::Idle, false, true, 1, false},        {S::Idle, true, true, 0, true},
      {S::Transcribing, false, true, 0, true}, {S::Processing, true, true, 0, true},
      {S::Pasting, true, true, 0, true},       {S::Idle, false, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << state::name(c.state) << " in_flight=" << c.in_flight
                                    << " voice=" << c.voice);
    events_.clear();
    state_->capturing.store(false);
    const int before = capture_.starts();
    state_->set_recording_state(c.state);
    session().release_run();
    if (c.in_flight) {
      ASSERT_TRUE(session().claim_run());
    }
    state_->voice_enabled.store(c.voice);
    press();
    EXPECT_EQ(capture_.starts() - before, c.starts);
    EXPECT_EQ(events_.payloads("hotkey-busy").size(), c.busy ? 1u : 0u);
  }
}

TEST_F(TriggersTest, TogglePressWhileRecordingStopsEvenWithVoiceOffOnlyThroughTheWindow) {
  press();
  state_->voice_enabled.store(false);
  press();
  EXPECT_EQ(recording_state(), state::RecordingState::Recording);      // ignored
  ASSERT_TRUE(full_pipeline_with_telemetry(dictation()).has_value());  // the window's stop
  EXPECT_EQ(runs(), 1);
}

TEST_F(TriggersTest, PushToTalkTable) {
  hold_mode();
  press();
  EXPECT_EQ(recording_state(), state::RecordingState::Recording);
  press();  // a second press while recording changes nothing
  EXPECT_EQ(capture_.starts(), 1);
  release();
  EXPECT_EQ(runs(), 1);
  release();  // nothing to stop
  EXPECT_EQ(runs(), 1);

  ASSERT_TRUE(session().claim_run());
  press();
  EXPECT_EQ(events_.payloads("hotkey-busy").size(), 1u);
  session().release_run();

  state_->voice_enabled.store(false);
  press();  // ignored silently
  EXPECT_EQ(capture_.starts(), 1);
  EXPECT_EQ(events_.payloads("hotkey-busy").size(), 1u);
}

TEST_F(TriggersTest, PushToTalkReleaseStillStopsWithVoiceOff) {
  hold_mode();
  press();
  state_->voice_enabled.store(false);
  release();
  EXPECT_EQ(runs(), 1);
}

TEST_F(TriggersTest, TapFasterThanTheStartWaitsForThePress) {
  hold_mode();
  capture_.close_gate();
  // The release polls the press flag; on its first poll the slow start
  // finishes, and the next poll sees the press done.
  clock_.on_sleep([this](std::chrono::nanoseconds d) {
    if (d != kLimits.release_poll_interval) return;
    clock_.on_sleep(nullptr);
    capture_.open_gate();
    while (dictation().press_in_flight.load()) std::this_thread::yield();
  });
  ASSERT_TRUE(shortcuts_.press(kDefaultHotkey));
  capture_.wait_for_start_calls(1);
  ASSERT_TRUE(shortcuts_.release(kDefaultHotkey));
  pool_.wait_idle();
  EXPECT_EQ(capture_.starts(), 1);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(recording_state(), state::RecordingState::Idle);
}

TEST_F(TriggersTest, PressSlowerThanTheReleaseWaitStillStops) {
  hold_mode();
  capture_.close_gate();
  ASSERT_TRUE(shortcuts_.press(kDefaultHotkey));
  capture_.wait_for_start_calls(1);
  // The release gives up after 50 polls while the start is still held.
  ASSERT_TRUE(shortcuts_.release(kDefaultHotkey));
  while (clock_.sleeps().size() < static_cast<std::size_t>(kLimits.release_polls)) std::this_thread::yield();
  capture_.open_gate();
  pool_.wait_idle();
  EXPECT_EQ(clock_.sleeps().size(), static_cast<std::size_t>(kLimits.release_polls));
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(recording_state(), state::RecordingState::Idle);
  EXPECT_FALSE(dictation().release_deferred.load());
}

TEST_F(TriggersTest, ModeHotkeyStartsWithItsModeAndMainHotkeyStopsWithIt) {
  settings([](auto& a) {
    a.mode_hotkeys = {{"ticket", "Ctrl+Alt+T"}};
    a.active_provider = "openai";
  });
  hotkeys::register_mode_hotkeys(dictation().registration);
  rewriter_.answer(providers::ProcessResponse{"Ticket text", "ticket", "openai", "gpt", {}, {}, {}, {}});

  press("Ctrl+Alt+T");
  EXPECT_EQ(session().mode(), "ticket");
  press();  // the main hotkey stops: the mode stays
  ASSERT_EQ(rewriter_.calls().size(), 1u);
  EXPECT_EQ(rewriter_.calls()[0].mode, "ticket");

  press();  // main start, mode stop: no mode
  press("Ctrl+Alt+T");
  EXPECT_EQ(rewriter_.calls().size(), 1u);
  EXPECT_EQ(runs(), 2);
}

TEST_F(TriggersTest, PressWhileARunFinishesLeavesTheOverrideAlone) {
  session().choose_mode("ticket");
  ASSERT_TRUE(session().claim_run());
  press();
  EXPECT_EQ(events_.payloads("hotkey-busy").size(), 1u);
  EXPECT_EQ(session().mode(), "ticket");
}

TEST_F(TriggersTest, TrayAndWindowStartsClearALeftoverMode) {
  session().choose_mode("ticket");
  ASSERT_TRUE(toggle_from_ui(dictation()).has_value());
  EXPECT_EQ(session().mode(), std::nullopt);
  ASSERT_TRUE(toggle_from_ui(dictation()).has_value());
  EXPECT_EQ(runs(), 1);

  session().choose_mode("ticket");
  ASSERT_TRUE(start_dictation(dictation()).has_value());
  EXPECT_EQ(session().mode(), std::nullopt);
  EXPECT_EQ(recording_state(), state::RecordingState::Recording);
}

TEST_F(TriggersTest, StartDictationWhileARunFinishesIsBusy) {
  ASSERT_TRUE(session().claim_run());
  ASSERT_TRUE(start_dictation(dictation()).has_value());
  EXPECT_EQ(events_.names(), (Names{"hotkey-busy"}));
  EXPECT_EQ(capture_.starts(), 0);
}

TEST_F(TriggersTest, FailedStartKeepsNoInstantAndLogsOnly) {
  capture_.fail_start(TindlewickError::audio("no microphone"));
  press();
  EXPECT_FALSE(session().started_at().has_value());
  EXPECT_EQ(timers_.pending(), 0u);
  EXPECT_THAT(events_.names(), IsEmpty());
  EXPECT_FALSE(dictation().press_in_flight.load());
  auto from_window = start_dictation(dictation());
  ASSERT_FALSE(from_window.has_value());
  EXPECT_EQ(from_window.error().to_string(), "Audio error: no microphone");
}

TEST_F(TriggersTest, RefusedConcurrentStartKeepsTheRunningRecordingsCap) {
  ASSERT_TRUE(start_recording_if_idle(dictation()).has_value());
  const auto first = session().started_at();
  clock_.advance(std::chrono::seconds(5));
  // A trigger that also found Idle before the first start: the capture
  // refuses it, and the running recording keeps its instant.
  state_->set_recording_state(state::RecordingState::Idle);
  auto refused = start_recording_if_idle(dictation());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "Recording error: Already recording");
  EXPECT_EQ(session().started_at(), first);
  state_->set_recording_state(state::RecordingState::Recording);
  clock_.advance(kLimits.recording_cap - std::chrono::seconds(5));
  fire_the_due_cap();
  pool_.wait_idle();
  EXPECT_EQ(events_.payloads("recording-limit-reached").size(), 1u);
  EXPECT_EQ(runs(), 1);
}

TEST_F(TriggersTest, LengthCapStopsTheRecordingOnTheTimerService) {
  ASSERT_EQ(kLimits.recording_cap, std::chrono::minutes(30));
  press();
  clock_.advance(kLimits.recording_cap - std::chrono::seconds(1));
  EXPECT_EQ(timers_.fire_due(), 0u);
  EXPECT_EQ(timers_.pending(), 1u);
  clock_.advance(std::chrono::seconds(1));
  fire_the_due_cap();
  pool_.wait_idle();
  EXPECT_EQ(events_.names().front(), "recording-limit-reached");
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(recording_state(), state::RecordingState::Idle);
}

TEST_F(TriggersTest, AnEarlierRecordingsCapDoesNotStopTheNextOne) {
  press();
  clock_.advance(std::chrono::seconds(1799));
  press();  // stop after 1799 s
  press();  // and start again at once
  clock_.advance(std::chrono::seconds(1));
  EXPECT_EQ(timers_.fire_due(), 0u);  // the first cap was replaced by the second
  pool_.wait_idle();
  EXPECT_EQ(recording_state(), state::RecordingState::Recording);
  EXPECT_THAT(events_.payloads("recording-limit-reached"), IsEmpty());
  clock_.advance(kLimits.recording_cap);
  fire_the_due_cap();
  pool_.wait_idle();
  EXPECT_EQ(events_.payloads("recording-limit-reached").size(), 1u);
}

TEST_F(TriggersTest, RunsHappenOnWorkersNeverOnTheShortcutThread) {
  std::thread::id delivering_on;
  delivery_.during_delivery([&] { delivering_on = std::this_thread::get_id(); });
  press();
  press();
  ASSERT_EQ(runs(), 1);
  EXPECT_NE(delivering_on, std::thread::id());
  EXPECT_NE(delivering_on, std::this_thread::get_id());
}

TEST_F(TriggersTest, ARunBlockedInDeliveryDoesNotBlockTheNextPress) {
  std::latch in_delivery(1);
  std::latch let_go(1);
  delivery_.during_delivery([&] {
    in_delivery.count_down();
    let_go.wait();
  });
  press();
  ASSERT_TRUE(shortcuts_.press(kDefaultHotkey));  // stops: the run blocks in delivery
  in_delivery.wait();
  // The handler returned at once, and the next press is handled meanwhile.
  ASSERT_TRUE(shortcuts_.press(kDefaultHotkey));
  while (events_.payloads("hotkey-busy").empty()) std::this_thread::yield();
  EXPECT_EQ(events_.payloads("hotkey-busy").size(), 1u);
  let_go.count_down();
  pool_.wait_idle();
  EXPECT_EQ(runs(), 1);
}

}  // namespace
}  // namespace tindlewick::dictation::test
