// One dictation through the real chain: speech synthesised by espeak-ng,
// played in real time by an ALSA `file` capture device (defined in the
// .asoundrc of a HOME made for the test), recorded by PortAudio through audio
// capture, resampled, transcribed by the generated scripted model, cleaned
// and handed to the delivery seam.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/capture.h"
#include "audio/input_backend_portaudio.h"
#include "dictation/dictation_fixture.h"
#include "dictation/recording_hooks.h"
#include "support/desktop/file_microphone.h"
#include "support/fake_frontmost_app.h"

namespace tindlewick::dictation::test {
namespace {

namespace desktop = test_support::desktop;

// The file device is read as PortAudio opens it: float, two channels, at the
// device's default rate of 44.1 kHz.
constexpr std::uint32_t kDeviceRate = 44'100;

class RealChainTest : public DictationFixture {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
  }

  std::optional<std::string> saved_home_;
};

TEST_F(RealChainTest, SpokenSentenceIsRecordedTranscribedAndDelivered) {
  // Paced like a real microphone: an unpaced file device hands over the
  // sentence and then silence as fast as it is read, so a busy machine that
  // stops the recording late would hand the model more than one window.
  desktop::LiveMicrophone microphone(dir_.path(), "Hello world, this is a test.");
  const auto file_frames = microphone.frames();
  ASSERT_GT(file_frames, kDeviceRate);  // more than a second of speech

  auto backend = audio::make_portaudio_backend();
  ASSERT_TRUE(backend.has_value()) << backend.error().to_string();
  settings([](auto& a) { a.selected_device = desktop::kFileMicrophoneDevice; });
  test_support::RecordingTray tray;
  test_support::RecordingStepReporter capture_telemetry;
  test_support::FakeFrontmostApp focus;
  focus.set_answer(native::FrontmostApp{4242, "Gedit", 0x3a00007});
  RecordingHooks hooks(RecordingHookServices{
      *state_, session_, focus, tray, pill_, {capture_telemetry, system_clock(), 1, *state_}, live_, pool_});
  audio::capture::AudioCapture capture(
      state_, audio::capture::CaptureServices{**backend, events_, system_clock(), hooks});
  const auto control = capture_control_over(capture);
  Dictation dictation(services_with(*control));

  ASSERT_TRUE(start_dictation(dictation).has_value());
  microphone.speak();
  // Real time, a real device: wait until the sentence has come through, and
  // a little silence after it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!microphone.heard() && state_->capturing.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(microphone.heard());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(full_pipeline_with_telemetry(dictation).has_value());

  EXPECT_THAT(events_.payloads("recording-error"), ::testing::IsEmpty());
  EXPECT_THAT(events_.payloads("dictation-empty-result"), ::testing::IsEmpty());  // speech was heard
  ASSERT_EQ(delivery_.calls().size(), 1u);
  EXPECT_EQ(delivery_.calls()[0].kind, "paste");
  EXPECT_EQ(delivery_.calls()[0].text, kScriptText);
  EXPECT_EQ(delivery_.calls()[0].target, (paste::DeliveryTarget{4242, "Gedit", 0x3a00007}));
  const auto complete = events_.payloads("pipeline-complete").at(0);
  EXPECT_EQ(complete["delivered"], true);
  EXPECT_GE(complete["audio_duration_s"].get<double>(), static_cast<double>(file_frames) / kDeviceRate);
  EXPECT_GT(complete["voiced_duration_s"].get<double>(), 0.0);
  // The model's segment ends at its padded 30-second window; speech never
  // outlasts the recording.
  EXPECT_LE(complete["voiced_duration_s"].get<double>(), complete["audio_duration_s"].get<double>());
  EXPECT_EQ(state_->capture_sample_rate.get(), kDeviceRate);
}

}  // namespace
}  // namespace tindlewick::dictation::test
