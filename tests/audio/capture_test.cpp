/*
 * Runs an AudioCapture through start, delivery and stop on fake devices and compares what it
 * leaves in three places: the shared application state, the hook calls and the emitted events. A
 * successful start hands the device work to a capture thread, so a test waits before it looks: for
 * the stream to play when the device works, or for the thread to end when it fails. Device
 * failures therefore arrive as events and hook calls, while refusals come back as the error of the
 * call itself. The fake records live for a whole test, so the table tests clear the events and
 * read hook calls from an offset in each round.
 */
#include "audio/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "capture_fixture.h"

namespace tindlewick::audio::capture {
namespace {

using test_support::FakeDevice;
using Calls = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using State = state::RecordingState;

TEST_F(CaptureFixture, RecordsFromTheDefaultDeviceUntilStopped) {
  start_and_wait();
  EXPECT_EQ(state->recording_state.get(), State::Recording);
  EXPECT_TRUE(state->capturing.load());
  EXPECT_EQ(state->capture_sample_rate.get(), 48'000u);
  EXPECT_EQ(hooks.calls(), (Calls{"starting", "started"}));

  ASSERT_TRUE(backend.deliver(std::vector<float>{0.1f, 0.2f, 0.3f}));
  ASSERT_TRUE(backend.deliver(std::vector<float>{-0.5f}));
  auto samples = capture->stop_recording();
  ASSERT_TRUE(samples.has_value()) << samples.error().to_string();
  EXPECT_THAT(*samples, ElementsAre(0.1f, 0.2f, 0.3f, -0.5f));

  EXPECT_EQ(backend.open_streams(), 0);
  EXPECT_FALSE(state->capturing.load());
  EXPECT_EQ(state->recording_state.get(), State::Idle);
  // The text after "ended:" gives the way a recording ended: a normal stop here, "failed" for a
  // capture thread that hit an error, "not_started" when the thread could not be created.
  EXPECT_EQ(hooks.calls(), (Calls{"starting", "started", "ended:stopped"}));
  EXPECT_THAT(events.names(), ElementsAre("recording-started", "recording-stopped"));
  EXPECT_EQ(events.payloads("recording-started").at(0), nullptr);
  // The payload is the number of samples, not the samples themselves: 3 from the first delivery
  // and 1 from the second make 4.
  EXPECT_EQ(events.payloads("recording-stopped").at(0), 4);
  // The samples stay in the shared buffer until the next start empties it.
  EXPECT_EQ(state->recorded_samples->get().size(), 4u);
  start_and_wait();
  EXPECT_THAT(state->recorded_samples->get(), IsEmpty());
}

// The refusal has to come before anything is touched. One stream built shows that the second call
// never reached the device, and the 0.25 delivered afterwards shows that the first stream still
// feeds the buffer.
TEST_F(CaptureFixture, RefusesASecondStartAndLeavesTheFirstRecordingAlone) {
  start_and_wait();
  auto second = capture->start_recording();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().to_string(), "Recording error: Already recording");
  EXPECT_EQ(backend.streams_built(), 1);
  ASSERT_TRUE(backend.deliver(std::vector<float>{0.25f}));
  EXPECT_THAT(capture->stop_recording().value(), ElementsAre(0.25f));
}

TEST_F(CaptureFixture, AStartItsHooksRefuseChangesNothing) {
  // Both values are ones a start would overwrite: it empties the buffer and sets the phase to
  // Recording. Finding them unchanged proves that the hooks are asked first.
  state->recorded_samples->set({0.5f, 0.5f});
  state->recording_state.set(State::Transcribing);
  hooks.refuse_starts(TindlewickError::recording("Previous dictation is still being processed"));

  auto refused = capture->start_recording();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "Recording error: Previous dictation is still being processed");
  EXPECT_EQ(state->recorded_samples->get(), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(state->recording_state.get(), State::Transcribing);
  EXPECT_FALSE(state->capturing.load());
  EXPECT_THAT(hooks.calls(), IsEmpty());
}

TEST_F(CaptureFixture, StopWithoutRecordingFails) {
  auto stopped = capture->stop_recording();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().to_string(), "Recording error: Not recording");
  EXPECT_THAT(events.names(), IsEmpty());
  EXPECT_THAT(hooks.calls(), IsEmpty());
}

// stop_capture ends the recording just as stop_recording does, so a second call finds nothing to
// stop.
TEST_F(CaptureFixture, StopCaptureAlsoGivesTheRateOfTheSamples) {
  start_and_wait();
  ASSERT_TRUE(backend.deliver(std::vector<float>{0.1f, 0.2f}));
  auto stopped = capture->stop_capture();
  ASSERT_TRUE(stopped.has_value()) << stopped.error().to_string();
  EXPECT_THAT(stopped->samples, ElementsAre(0.1f, 0.2f));
  EXPECT_EQ(stopped->sample_rate, 48'000u);
  EXPECT_EQ(capture->stop_capture().error().to_string(), "Recording error: Not recording");
}

// Overlapping starts: the second start runs while the first is between its
// checks and marking the state as recording. Only one may open a stream.
TEST_F(CaptureFixture, OverlappingStartsOpenOneStream) {
  // The optional tells a second start that never ran from one that ran and was refused. The other
  // thread writes it, so it is read only after the join.
  std::optional<Result<void>> second;
  std::thread other;
  std::mutex mutex;
  std::condition_variable second_reached_starting;
  hooks.on_starting([&] {
    // The hook runs inside start_recording, on the calling thread, and its own call is already
    // counted. A count of 1 is therefore the first start, which launches the rival; a higher count
    // is the rival itself, which wakes the first.
    if (hooks.count("starting") == 1) {
      other = std::thread([&] { second = capture->start_recording(); });
      // Give the second start every chance to get past the checks; with the
      // starts serialised it never reaches this hook, so this bounded wait
      // runs out.
      std::unique_lock lock(mutex);
      second_reached_starting.wait_for(lock, std::chrono::milliseconds(200),
                                       [&] { return hooks.count("starting") > 1; });
    } else {
      second_reached_starting.notify_all();
    }
  });
  ASSERT_TRUE(capture->start_recording().has_value());
  // The join belongs here and not in the hook: with serialised starts the second call returns only
  // after the first has finished, so joining inside the hook would hang.
  other.join();
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(second->has_value());
  EXPECT_EQ(second->error().to_string(), "Recording error: Already recording");
  EXPECT_EQ(hooks.count("starting"), 1);
  ASSERT_TRUE(backend.wait_until_playing());
  ASSERT_TRUE(capture->stop_recording().has_value());
  EXPECT_EQ(backend.streams_built(), 1);
  EXPECT_EQ(backend.open_streams(), 0);
}

// The hooks have already heard "starting" when the thread is refused, so they must also hear an
// end, though never "started". The successful recording afterwards shows that the failed attempt
// left nothing behind that blocks the same object.
TEST_F(CaptureFixture, AFailedThreadStartLeavesTheStateIdle) {
  refuse_threads = true;
  auto refused = capture->start_recording();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), TindlewickError::Kind::Audio);
  EXPECT_THAT(refused.error().message(), ::testing::StartsWith("Could not start the audio capture thread: "));
  EXPECT_FALSE(state->capturing.load());
  EXPECT_EQ(state->recording_state.get(), State::Idle);
  EXPECT_EQ(hooks.calls(), (Calls{"starting", "ended:not_started"}));
  EXPECT_EQ(capture->stop_recording().error().to_string(), "Recording error: Not recording");

  refuse_threads = false;
  start_and_wait();
  EXPECT_TRUE(capture->stop_recording().has_value());
}

// The worst timing for a device that fails at once: the capture thread runs
// its whole error path before start_recording carries on after starting it.
// The recording's end must still come after its start.
TEST_F(CaptureFixture, ADeviceThatFailsAtOnceEndsAfterItStarts) {
  backend.set_devices({FakeDevice{"Speakers", false}}, std::nullopt);
  CaptureServices services{backend, events, clock, hooks};
  // Joining before returning makes the body finish inside the starter, and the caller gets a
  // thread object with nothing left to join. If start_recording held a lock here that the failure
  // path also takes, this test would hang.
  services.start_thread = [](std::function<void()> body) {
    std::thread(std::move(body)).join();
    return std::thread();
  };
  AudioCapture eager(state, std::move(services));

  ASSERT_TRUE(eager.start_recording().has_value());
  EXPECT_FALSE(state->capturing.load());
  EXPECT_EQ(state->recording_state.get(), State::Idle);
  // "started" comes last because start_recording reports it only once the starter has returned, by
  // which time the failure has been handled. It must not set the state back to Recording at that
  // point.
  EXPECT_EQ(hooks.calls(), (Calls{"starting", "no_input_device:default", "ended:failed", "started"}));
  EXPECT_THAT(events.names(), ElementsAre("audio-capture-failed", "recording-error"));
  EXPECT_EQ(eager.stop_recording().error().to_string(), "Recording error: Not recording");
}

// `error` is the whole payload of the "recording-error" event, including the prefix for the kind
// of error; `name` only labels the trace.
struct FailureCase {
  const char* name;
  FakeDevice device;
  std::string error;
};

// Every way the capture thread can fail ends the recording the same way.
TEST_F(CaptureFixture, CaptureThreadFailuresReturnToIdle) {
  // Starts from a working device and applies one change, so each row fails for a single reason.
  auto with = [](auto change) {
    FakeDevice d{"Mic"};
    change(d);
    return d;
  };
  const std::vector<FailureCase> cases = {
      {"configuration unreadable", with([](FakeDevice& d) { d.config_error = "Device busy"; }),
       "Audio error: Device busy"},
      {"F64", with([](FakeDevice& d) { d.config.format = SampleFormat::F64; }),
       "Audio error: Unsupported sample format: F64"},
      {"I8", with([](FakeDevice& d) { d.config.format = SampleFormat::I8; }),
       "Audio error: Unsupported sample format: I8"},
      {"I64", with([](FakeDevice& d) { d.config.format = SampleFormat::I64; }),
       "Audio error: Unsupported sample format: I64"},
      {"U64", with([](FakeDevice& d) { d.config.format = SampleFormat::U64; }),
       "Audio error: Unsupported sample format: U64"},
      {"stream cannot be built", with([](FakeDevice& d) { d.build_error = "Invalid number of channels"; }),
       "Audio error: Invalid number of channels"},
      {"stream cannot play", with([](FakeDevice& d) { d.play_error = "Device unavailable"; }),
       "Audio error: Device unavailable"},
  };
  // The wait counts threads ended since the fixture was built, not in this round, so the target
  // rises by one per case: 1 for the first, 2 for the second.
  int threads = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    backend.set_devices({c.device}, 0);
    const auto calls_before = hooks.calls().size();
    // The start succeeds even with a broken device, because the device is opened on the capture
    // thread.
    ASSERT_TRUE(capture->start_recording().has_value());
    ASSERT_TRUE(wait_for_threads_ended(++threads));
    EXPECT_FALSE(state->capturing.load());
    EXPECT_EQ(state->recording_state.get(), State::Idle);
    // The thread may fail before or after start_recording says it started.
    const auto calls = hooks.calls();
    // Each round adds three hook calls to a list that is never cleared. In the third round
    // calls_before is 6 and the size must be 9.
    ASSERT_EQ(calls.size(), calls_before + 3);
    EXPECT_EQ(calls[calls_before], "starting");
    EXPECT_THAT(Calls(calls.begin() + static_cast<std::ptrdiff_t>(calls_before) + 1, calls.end()),
                ::testing::UnorderedElementsAre("started", "ended:failed"));
    // A stream that never plays sends no "recording-started", so the error is the only event.
    EXPECT_THAT(events.names(), ElementsAre("recording-error"));
    EXPECT_EQ(events.payloads("recording-error").at(0), c.error);
    EXPECT_EQ(capture->stop_recording().error().to_string(), "Recording error: Not recording");
    EXPECT_EQ(backend.open_streams(), 0);
  }
}

TEST_F(CaptureFixture, NoInputDeviceIsReportedThreeWays) {
  struct Case {
    std::optional<std::string> configured;
    std::string selected;
    std::vector<std::string> events;
  };
  // With no configured device the search goes straight to the default. A configured name that is
  // not found first reports the fallback, and then the missing default fails the recording as
  // well.
  const Case cases[] = {
      {std::nullopt, "default", {"audio-capture-failed", "recording-error"}},
      {"USB Headset", "USB Headset", {"audio-device-fallback", "audio-capture-failed", "recording-error"}},
  };
  backend.set_devices({FakeDevice{"Speakers", false}}, std::nullopt);
  int threads = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    events.clear();
    state->app_settings.with([&](auto& s) { s.selected_device = c.configured; });
    const auto calls_before = static_cast<std::ptrdiff_t>(hooks.calls().size());
    ASSERT_TRUE(capture->start_recording().has_value());
    ASSERT_TRUE(wait_for_threads_ended(++threads));

    EXPECT_EQ(events.names(), c.events);
    // Compared as text, so the order of the keys is checked too.
    EXPECT_EQ(events.payload_texts("audio-capture-failed").at(0),
              nlohmann::ordered_json({{"reason", "no_input_device"}, {"selected", c.selected}}).dump());
    EXPECT_EQ(events.payloads("recording-error").at(0), "Audio error: No input device found");
    // The third way: the hook (which reports it to telemetry), before the
    // failed end.
    const auto all = hooks.calls();
    const Calls calls(all.begin() + calls_before, all.end());
    const auto reported = std::ranges::find(calls, "no_input_device:" + c.selected);
    ASSERT_NE(reported, calls.end());
    EXPECT_LT(reported, std::ranges::find(calls, "ended:failed"));
    EXPECT_EQ(std::ranges::count(calls, "ended:failed"), 1);
    EXPECT_FALSE(state->capturing.load());
    EXPECT_EQ(state->recording_state.get(), State::Idle);
    EXPECT_EQ(capture->stop_recording().error().to_string(), "Recording error: Not recording");
  }
}

TEST_F(CaptureFixture, ConfiguredDeviceIsFoundByExactName) {
  struct Case {
    std::string configured;
    int expected_device;
    bool fallback;
  };
  const Case cases[] = {
      {"USB Headset", 2, false},
      {"usb headset", 0, true},  // letter case differs: not a match
      {"Speakers", 0, true},     // plays only
      {"Unplugged Mic", 0, true},
  };
  // Expected devices are positions in this list. The unnamed one at 1 stands before the headset at
  // 2, so the search has to get past a device without a name.
  backend.set_devices({FakeDevice{"Built-in Microphone"}, FakeDevice{std::nullopt}, FakeDevice{"USB Headset"},
                       FakeDevice{"Speakers", false}},
                      0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    events.clear();
    state->app_settings.with([&](auto& s) { s.selected_device = c.configured; });
    start_and_wait();
    ASSERT_TRUE(capture->stop_recording().has_value());
    EXPECT_EQ(backend.built_on().back(), c.expected_device);
    if (c.fallback) {
      // The payload names the device that was asked for, not the one used instead.
      EXPECT_EQ(events.payloads("audio-device-fallback"), std::vector<nlohmann::json>{c.configured});
    } else {
      EXPECT_THAT(events.payloads("audio-device-fallback"), IsEmpty());
    }
  }
}

TEST_F(CaptureFixture, UnreadableDeviceListFallsBackToTheDefault) {
  backend.set_list_error("Host error");
  // The configured name is that of the default device, so the same microphone is opened either way
  // and only the event shows that the list could not be read.
  state->app_settings.with([](auto& s) { s.selected_device = "Built-in Microphone"; });
  start_and_wait();
  ASSERT_TRUE(capture->stop_recording().has_value());
  EXPECT_EQ(events.payloads("audio-device-fallback"), std::vector<nlohmann::json>{"Built-in Microphone"});
  EXPECT_EQ(backend.built_on(), std::vector<int>{0});
}

TEST_F(CaptureFixture, OnlyTheFirstStreamErrorOfARecordingReachesTheUi) {
  const std::string lost =
      "Microphone stream failed mid-recording: The requested device is no longer available. For example, it "
      "has "
      "been unplugged.. Press the hotkey to stop — audio captured so far will still be transcribed.";
  // The second round shows that the limit of one error is per recording: a new start lets the next
  // error through.
  for (int recording = 0; recording < 2; ++recording) {
    SCOPED_TRACE(recording);
    events.clear();
    start_and_wait();
    ASSERT_TRUE(backend.deliver(std::vector<float>{0.5f, 0.25f}));
    ASSERT_TRUE(backend.fail_stream(kDeviceLostDescription));
    ASSERT_TRUE(backend.fail_stream("Input overflowed"));
    // A stream error does not end the recording; the phase and the flag stay as they are until the
    // user stops.
    EXPECT_TRUE(state->capturing.load());
    EXPECT_EQ(state->recording_state.get(), State::Recording);
    // What was captured before the error is still returned.
    EXPECT_THAT(capture->stop_recording().value(), ElementsAre(0.5f, 0.25f));
    EXPECT_EQ(events.payloads("recording-error"), std::vector<nlohmann::json>{lost});
  }
}

TEST_F(CaptureFixture, StartCutsALargeReservationAndKeepsASmallOne) {
  struct Case {
    std::size_t reserved, after_start;
  };
  for (const Case c : {Case{3'000'000, kRetainedCapacity}, Case{100'000, 100'000}}) {
    SCOPED_TRACE(c.reserved);
    // Assigning a fresh vector drops the capacity left by the round before. reserve never shrinks,
    // so without this the second case would begin with more than its 100,000.
    state->recorded_samples->with([&](auto& v) {
      v = std::vector<float>();
      v.reserve(c.reserved);
      v.push_back(1.0f);
    });
    start_and_wait();
    EXPECT_EQ(state->recorded_samples->with([](auto& v) { return v.capacity(); }), c.after_start);
    ASSERT_TRUE(capture->stop_recording().has_value());
  }
}

// An exception skips the error path that the other failures take, so the recording still counts as
// running after its thread has ended. Stop must then succeed with no samples and bring the phase
// back to Idle.
TEST_F(CaptureFixture, AFailureEscapingTheCaptureThreadDoesNotBreakStop) {
  FakeDevice exploding{"Mic"};
  exploding.throw_on_config = true;
  backend.set_devices({exploding}, 0);
  ASSERT_TRUE(capture->start_recording().has_value());
  ASSERT_TRUE(wait_for_threads_ended(1));
  auto stopped = capture->stop_recording();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_THAT(*stopped, IsEmpty());
  EXPECT_EQ(state->recording_state.get(), State::Idle);
  EXPECT_EQ(events.payloads("recording-stopped"), std::vector<nlohmann::json>{0});
}

// Copies the values in the machine's own byte order, the form in which a device hands over raw
// samples.
template <typename T>
std::vector<unsigned char> bytes_of(const std::vector<T>& values) {
  std::vector<unsigned char> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// `samples` counts single values over all channels, neither bytes nor frames: the stereo I16 row
// has 8 bytes, 4 samples and 2 expected mono values.
struct FormatCase {
  SampleFormat format;
  std::uint16_t channels;
  std::vector<unsigned char> raw;
  std::size_t samples;
  std::vector<float> expected;
};

// Each supported format, delivered by the device, comes out of stop as the
// float samples of the conversion table, mixed to mono.
TEST_F(CaptureFixture, EverySampleFormatIsConvertedToFloat) {
  // Worked rows: U8 is centred on 128, so 255 gives 127/128 = 0.9921875 and 64 gives -64/128 =
  // -0.5. I16 is divided by 32767, so -32768 lands just below -1. F32 passes unclamped, as -2.0
  // shows. In the U8 stereo row, 255 and 1 are 127/128 and -127/128, which average to 0.
  const std::vector<FormatCase> cases = {
      {SampleFormat::I16,
       1,
       bytes_of<std::int16_t>({-32768, 0, 32767, 16384}),
       4,
       {-32768.0f / 32767.0f, 0.0f, 1.0f, 16384.0f / 32767.0f}},
      {SampleFormat::I32, 1, bytes_of<std::int32_t>({INT32_MIN, 0, 1073741824}), 3, {-1.0f, 0.0f, 0.5f}},
      {SampleFormat::U8, 1, bytes_of<std::uint8_t>({0, 128, 255, 64}), 4, {-1.0f, 0.0f, 0.9921875f, -0.5f}},
      {SampleFormat::U16, 1, bytes_of<std::uint16_t>({0, 65535}), 2, {-1.0f, 1.0f}},
      {SampleFormat::U32, 1, bytes_of<std::uint32_t>({0u, 4294967295u}), 2, {-1.0f, 1.0f}},
      {SampleFormat::F32, 1, bytes_of<float>({0.125f, -2.0f}), 2, {0.125f, -2.0f}},
      {SampleFormat::I16, 2, bytes_of<std::int16_t>({32767, -32767, 32767, 32767}), 4, {0.0f, 1.0f}},
      {SampleFormat::U8, 2, bytes_of<std::uint8_t>({255, 1, 0, 0}), 4, {0.0f, -1.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << sample_format_name(c.format) << " x" << c.channels);
    FakeDevice device{"Mic"};
    // The rate differs from the 48,000 of the default fake device, so the check below shows that
    // it is taken from the device in use.
    device.config = {44'100, c.channels, c.format};
    backend.set_devices({device}, 0);
    start_and_wait();
    EXPECT_EQ(state->capture_sample_rate.get(), 44'100u);
    ASSERT_TRUE(backend.deliver_raw(c.raw.data(), c.samples));
    const auto samples = capture->stop_recording().value();
    ASSERT_EQ(samples.size(), c.expected.size());
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_FLOAT_EQ(samples[i], c.expected[i]) << i;
  }
  // The exact values the conversion table promises.
  EXPECT_EQ(-32768.0f / 32767.0f, -1.0000305f);
}

}  // namespace
}  // namespace tindlewick::audio::capture
