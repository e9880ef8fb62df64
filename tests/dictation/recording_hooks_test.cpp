// What every recording does around the capture: the dictation target, the
// tray indicator, the pill, the missing-device telemetry and the end of live
// typing after a failed capture, with a real capture on a fake input
// backend.

#include "dictation/recording_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/worker_pool.h"
#include "support/audio_service_fakes.h"
#include "support/counted_threads.h"
#include "support/fake_clock.h"
#include "support/fake_frontmost_app.h"
#include "support/fake_input_backend.h"
#include "support/fake_live_typing.h"
#include "support/recording_event_sink.h"
#include "support/recording_step_reporter.h"

namespace tindlewick::dictation {
namespace {

using test_support::FakeDevice;
using ::testing::ElementsAre;
using Tray = std::vector<bool>;
using State = state::RecordingState;

// Runs the real capture, session and hooks together; what surrounds them is faked. The session and
// the hooks hold references to the members declared above them, so the order of declaration is
// also the order they need for construction.
class RecordingHooksTest : public ::testing::Test {
 protected:
  RecordingHooksTest() {
    // The hooks take the delivery target from this answer when a recording starts, so the tests
    // look for pid 4242 and this window in the session.
    focus.set_answer(native::FrontmostApp{4242, "org.example.Editor", 0x3a00007});
    backend.set_devices({FakeDevice{"Built-in Microphone"}}, 0);
    audio::capture::CaptureServices services{backend, events, clock, hooks};
    // Replacing the thread starter lets a test refuse the capture thread or count the threads that
    // have ended.
    services.start_thread = threads.starter();
    capture = std::make_unique<audio::capture::AudioCapture>(state, std::move(services));
  }
  // The capture goes before the wait because a failing capture puts the end of live typing on the
  // pool. Waiting first could miss a task posted afterwards.
  ~RecordingHooksTest() override {
    capture.reset();
    pool.wait_idle();
  }

  // A successful start_recording only means that the capture thread was started. The device begins
  // to play later on that thread, so the helper waits for it before a test looks at the effects.
  void start_and_wait() {
    ASSERT_TRUE(capture->start_recording().has_value());
    ASSERT_TRUE(backend.wait_until_playing());
  }

  std::shared_ptr<state::AppState> state = state::AppState::create();
  test_support::FakeInputBackend backend;
  test_support::RecordingEventSink events;
  test_support::FakeClock clock;
  test_support::FakeFrontmostApp focus;
  test_support::RecordingTray tray;
  test_support::CountingPill pill;
  test_support::RecordingStepReporter telemetry;
  test_support::FakeLiveTyping live;
  runtime::WorkerPool pool;
  // Counts the calls of the last hook service, the callback passed to `hooks` below. It is atomic
  // so that the count holds whichever thread makes the call.
  std::atomic<int> preparations{0};
  DictationSession session{*state, events};
  // The 0x1f2e given here comes back as the tail of the session id that the telemetry test
  // expects.
  RecordingHooks hooks{RecordingHookServices{
      *state, session, focus, tray, pill, {telemetry, clock, 0x1f2e, *state}, live, pool, [this] {
        ++preparations;
      }}};
  test_support::CountedThreads threads;
  // Last, so it goes first: its capture thread uses everything above.
  std::unique_ptr<audio::capture::AudioCapture> capture;
};

TEST_F(RecordingHooksTest, ARecordingSavesTheTargetAndShowsInTrayAndPill) {
  start_and_wait();
  EXPECT_EQ(session.target().pid, 4242);
  EXPECT_EQ(session.target().bundle_id, "org.example.Editor");
  EXPECT_EQ(session.target().window_id, 0x3a00007u);
  // The tray keeps the flag of each call in order: {true} is one switch-on, and {true, false} is
  // on and then off, with no repeats.
  EXPECT_EQ(tray.calls(), Tray{true});
  EXPECT_EQ(pill.calls(), 1);
  EXPECT_EQ(preparations, 1);  // the engine gets ready while the user speaks
  ASSERT_TRUE(capture->stop_recording().has_value());
  EXPECT_EQ(tray.calls(), (Tray{true, false}));
  EXPECT_EQ(pill.calls(), 1);
  EXPECT_EQ(preparations, 1);
  EXPECT_EQ(live.stops(), 0);  // a stop is the pipeline's business
}

// A refusal has to come before any side effect. If the hooks ran first, the target of the run
// still in progress would be overwritten and its text could go to another window.
TEST_F(RecordingHooksTest, ARefusedStartTouchesNeitherTargetNorTray) {
  session.recording_starting({7, "org.example.Previous", std::nullopt});  // an earlier recording's
  // Set after recording_starting, which itself moves the phase to Recording.
  state->recording_state.set(State::Transcribing);
  ASSERT_TRUE(session.claim_run());
  ASSERT_FALSE(capture->start_recording().has_value());
  EXPECT_EQ(session.target().pid, 7);
  EXPECT_EQ(session.target().bundle_id, "org.example.Previous");
  // Zero calls shows that the frontmost application is not even asked for, not merely that its
  // answer is dropped.
  EXPECT_EQ(focus.calls(), 0);
  EXPECT_TRUE(tray.calls().empty());
  EXPECT_EQ(pill.calls(), 0);
  EXPECT_EQ(preparations, 0);
}

// The phase alone cannot guard a run, since it reads Idle once the capture has stopped. The claim,
// taken before the stop, covers that gap until release_run.
TEST_F(RecordingHooksTest, TheCaptureMovesThePhaseThroughTheSessionAndNoStartFitsInARun) {
  start_and_wait();
  EXPECT_EQ(state->recording_state.get(), State::Recording);
  ASSERT_TRUE(session.claim_run());  // a run stops the recording
  ASSERT_TRUE(capture->stop_recording().has_value());
  EXPECT_EQ(state->recording_state.get(), State::Idle);
  auto refused = capture->start_recording();  // before the run's `transcribing`
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "Recording error: Previous dictation is still being processed");
  // The refused start must leave no trace: a phase left at Recording or a set `capturing` flag
  // would look like a live recording.
  EXPECT_EQ(state->recording_state.get(), State::Idle);
  EXPECT_FALSE(state->capturing.load());
  session.release_run();
  start_and_wait();
  EXPECT_EQ(state->recording_state.get(), State::Recording);
}

TEST_F(RecordingHooksTest, NoFrontmostApplicationClearsTheStaleTarget) {
  session.recording_starting({7, "org.example.Previous", 0x1200003});  // an earlier recording's
  // Takes the phase from Recording back to Idle, as the end of the earlier recording would.
  session.capture_stopped();
  focus.set_answer(std::nullopt);
  start_and_wait();
  // An absent answer must replace all three fields. Keeping pid 7 would send the new dictation to
  // the application of the previous one.
  EXPECT_EQ(session.target().pid, std::nullopt);
  EXPECT_EQ(session.target().bundle_id, std::nullopt);
  EXPECT_EQ(session.target().window_id, std::nullopt);
}

// The tray goes on before the thread is started, so a refused thread needs a matching off: {true,
// false}. The pill stays at 0 because it is shown only after a start that worked.
TEST_F(RecordingHooksTest, AFailedThreadStartLeavesTheTrayIdle) {
  threads.refuse = true;
  ASSERT_FALSE(capture->start_recording().has_value());
  EXPECT_EQ(tray.calls(), (Tray{true, false}));
  EXPECT_EQ(pill.calls(), 0);
}

// The worst timing for a device that fails at once: the capture thread runs
// its whole error path before start_recording carries on after starting it.
// The tray must still end on "not recording".
TEST_F(RecordingHooksTest, ADeviceThatFailsAtOnceLeavesTheTrayIdle) {
  // There is no default input and the only device is not an input, so the capture thread fails as
  // soon as it looks for one.
  backend.set_devices({FakeDevice{"Speakers", false}}, std::nullopt);
  audio::capture::CaptureServices services{backend, events, clock, hooks};
  // Joining inside the starter forces the order: the whole body has run before start_recording
  // gets control back. The empty std::thread it returns has nothing left to join.
  services.start_thread = [](std::function<void()> body) {
    std::thread(std::move(body)).join();
    return std::thread();
  };
  audio::capture::AudioCapture eager(state, std::move(services));
  // The start still succeeds, because the device failure belongs to the capture thread and not to
  // the call that launched it.
  ASSERT_TRUE(eager.start_recording().has_value());
  // This order holds only if the tray is turned on before the thread starts. Turned on afterwards,
  // it would record {false, true} and stay lit with nothing recording.
  EXPECT_EQ(tray.calls(), (Tray{true, false}));
}

// Every way the capture thread can fail turns the tray off and ends live
// typing (on a task).
TEST_F(RecordingHooksTest, AFailedCaptureTurnsTheTrayOffAndStopsLiveTyping) {
  struct Case {
    const char* name;
    FakeDevice device;
  };
  // Builds a device that differs from a plain one in a single respect, so each case fails for the
  // reason it names.
  auto with = [](auto change) {
    FakeDevice d{"Mic"};
    change(d);
    return d;
  };
  const std::vector<Case> cases{
      {"configuration unreadable", with([](FakeDevice& d) { d.config_error = "Device busy"; })},
      {"unsupported format", with([](FakeDevice& d) { d.config.format = audio::SampleFormat::F64; })},
      {"stream cannot play", with([](FakeDevice& d) { d.play_error = "Device unavailable"; })},
  };
  // Counts on across the cases, because they share one thread counter: the first case waits for 1
  // ended thread, the second for 2 and the third for 3.
  int ended = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.set_devices({c.device}, 0);
    // The tray calls and live stops also add up over the loop, so each case compares with its own
    // starting values.
    const auto tray_before = tray.calls().size();
    const int live_before = live.stops();
    ASSERT_TRUE(capture->start_recording().has_value());
    ASSERT_TRUE(threads.wait_for_ended(++ended));
    // Waited for only after the thread has ended, since that thread posts the task which stops
    // live typing. In the other order the pool could be idle before the task exists.
    pool.wait_idle();
    // Two more calls per case, one on and one off.
    EXPECT_EQ(tray.calls().size(), tray_before + 2);
    EXPECT_FALSE(tray.calls().back());
    EXPECT_EQ(live.stops(), live_before + 1);
  }
}

TEST_F(RecordingHooksTest, NoInputDeviceIsReportedToTelemetry) {
  struct Case {
    std::optional<std::string> configured;
    std::string selected;
  };
  // With no device configured the report says "default"; otherwise it gives the configured name,
  // even though no such device is present.
  const Case cases[] = {{std::nullopt, "default"}, {"USB Headset", "USB Headset"}};
  // These identity values are set on the shared state and must arrive unchanged in the telemetry
  // step. No user token is set, so that field is expected to be absent.
  state->machine_id.set("machine-1");
  state->install_id.set("install-1");
  state->install_id_ephemeral.store(true);
  backend.set_devices({FakeDevice{"Speakers", false}}, std::nullopt);
  int ended = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    state->app_settings.with([&](auto& s) { s.selected_device = c.configured; });
    const auto steps_before = telemetry.steps().size();
    ASSERT_TRUE(capture->start_recording().has_value());
    ASSERT_TRUE(threads.wait_for_ended(++ended));
    const auto steps = telemetry.steps();
    // Exactly one step per failed recording, so a repeated report would fail here.
    ASSERT_EQ(steps.size(), steps_before + 1);
    const auto& step = steps.back();
    EXPECT_EQ(step.step, "audio_capture_failed");
    EXPECT_EQ(step.status, "failed");
    EXPECT_EQ(step.details, "reason=no_input_device, selected=" + c.selected);
    EXPECT_EQ(step.identity.machine_id, "machine-1");
    EXPECT_EQ(step.identity.install_id, "install-1");
    EXPECT_EQ(step.identity.user_token, std::nullopt);
    EXPECT_TRUE(step.identity.install_id_ephemeral);
    // The same id is expected in both cases, as the fake clock is not moved between them.
    EXPECT_EQ(step.session_id, "17979cfe362a0000-1f2e");
  }
}

}  // namespace
}  // namespace tindlewick::dictation
