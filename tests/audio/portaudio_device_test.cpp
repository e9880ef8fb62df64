// Records from a real ALSA capture device through PortAudio, in process and
// through the audio module as the program does: an ALSA `file` PCM that plays
// back a raw sample file, defined in the .asoundrc of a HOME made for the
// test. Then the module's absence, as each call reports it.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>

#include "audio/capture.h"
#include "audio/devices.h"
#include "audio/input_backend_module.h"
#include "audio/input_backend_portaudio.h"
#include "support/audio_service_fakes.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace tindlewick::audio {
namespace {

using ::testing::Contains;
using ::testing::Not;

// The device's default configuration as PortAudio reports it for a file PCM
// (44.1 kHz, 128 channels), opened by capture as float with two channels:
// the fixture is written in exactly that form, or ALSA would read it as
// something else.
constexpr std::uint32_t kRate = 44'100;
constexpr std::size_t kFrames = kRate / 2;

class PortAudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ALSA reads ~/.asoundrc through $HOME: each test gets its own, so tests
    // running side by side cannot see each other's devices.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
    left_right_.resize(2 * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      left_right_[2 * i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
      left_right_[2 * i + 1] = static_cast<float>(0.25 * std::cos(2 * std::numbers::pi * 1'000.0 * t));
    }
    std::ofstream(dir_ / "testmic.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(left_right_.data()),
               static_cast<std::streamsize>(left_right_.size() * sizeof(float)));
  }
  void TearDown() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
  }

  // Defines the capture device "testmic", which reads the fixture.
  void plug_in_test_microphone() {
    std::ofstream(dir_ / ".asoundrc") << fmt::format(
        "pcm.testmic {{\n"
        "  type file\n"
        "  slave.pcm \"null\"\n"
        "  file \"/dev/null\"\n"
        "  infile \"{}\"\n"
        "  format \"raw\"\n"
        "  hint {{ show on description \"Test microphone\" }}\n"
        "}}\n",
        (dir_ / "testmic.raw").string());
  }

  static std::vector<std::string> device_names(InputBackend& backend) {
    const auto listed = devices::get_audio_devices(backend);
    EXPECT_TRUE(listed.has_value());
    std::vector<std::string> names;
    for (const auto& d : listed.value_or(std::vector<devices::AudioDevice>{})) names.push_back(d.name);
    return names;
  }

  // Records the whole file through `backend` and checks every frame.
  void records_the_file_device(InputBackend& backend) {
    ASSERT_THAT(device_names(backend), Contains("testmic"));

    auto state = state::AppState::create();
    state->app_settings.with([](auto& s) { s.selected_device = "testmic"; });
    test_support::RecordingEventSink events;
    test_support::RecordingCaptureHooks hooks;
    capture::AudioCapture capture(state, capture::CaptureServices{backend, events, system_clock(), hooks});

    ASSERT_TRUE(capture.start_recording().has_value());
    // The file device delivers as fast as it can read; wait until the whole
    // file has come through (a real device, so real time passes).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (state->recorded_samples->with([](auto& v) { return v.size(); }) < kFrames &&
           state->capturing.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto recorded = capture.stop_recording();
    ASSERT_TRUE(recorded.has_value()) << recorded.error().to_string();

    EXPECT_THAT(events.payloads("recording-error"), ::testing::IsEmpty());
    EXPECT_EQ(events.names().front(), "recording-started");
    EXPECT_EQ(state->capture_sample_rate.get(), kRate);
    ASSERT_GE(recorded->size(), kFrames);
    // Past the end of the file the plug-in returns whatever its buffer held;
    // the file's own frames must come back exactly, mixed to mono.
    for (std::size_t i = 0; i < kFrames; ++i) {
      const float mono = (left_right_[2 * i] + left_right_[2 * i + 1]) / 2.0f;
      ASSERT_EQ((*recorded)[i], mono) << "frame " << i;
    }
  }

  test_support::TempDir dir_;
  std::optional<std::string> saved_home_;
  std::vector<float> left_right_;
};

TEST_F(PortAudioDeviceTest, AMicrophoneAddedLaterAppearsInTheList) {
  auto backend = make_portaudio_backend();
  ASSERT_TRUE(backend.has_value()) << backend.error().to_string();
  EXPECT_THAT(device_names(**backend), Not(Contains("testmic")));
  plug_in_test_microphone();
  EXPECT_THAT(device_names(**backend), Contains("testmic"));
}

TEST_F(PortAudioDeviceTest, RecordsTheFileDeviceSampleForSample) {
  plug_in_test_microphone();
  auto backend = make_portaudio_backend();
  ASSERT_TRUE(backend.has_value()) << backend.error().to_string();
  records_the_file_device(**backend);
}

TEST_F(PortAudioDeviceTest, ThroughTheAudioModuleRecordsTheFileDeviceSampleForSample) {
  plug_in_test_microphone();
  ModuleInputBackend backend(TW_PORTAUDIO_MODULE);
  records_the_file_device(backend);
}

// Without its module the program has no audio system: every call that can
// fail says so with the module's name as an audio error, the default device
// reads as none, and a refresh does nothing.
TEST(ModuleInputBackend, WithoutItsModuleEveryCallReportsTheModule) {
  const std::filesystem::path missing = "/nonexistent/tindlewick-portaudio.so";
  ModuleInputBackend backend(missing);
  const std::string said = "Cannot load the audio module " + missing.string();
  struct NoHandler final : InputStreamHandler {
    void on_data(const void*, std::size_t) noexcept override {}
    void on_error(std::string_view) noexcept override {}
  } handler;
  const InputDevice device{.id = 0, .name = "testmic", .can_record = true};
  const auto error_of = [](const auto& result) -> std::optional<TindlewickError> {
    if (result) return std::nullopt;
    return result.error();
  };
  backend.refresh_devices();
  const std::pair<std::string, std::optional<TindlewickError>> failures[] = {
      {"load", error_of(backend.load())},
      {"devices", error_of(backend.devices())},
      {"config", error_of(backend.default_input_config(device))},
      {"stream",
       error_of(backend.build_input_stream(device, InputConfig{48'000, 1, SampleFormat::F32}, handler))},
  };
  for (const auto& [call, error] : failures) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), TindlewickError::Kind::Audio);
    EXPECT_THAT(error->message(), ::testing::HasSubstr(said));
  }
  EXPECT_FALSE(backend.default_input_device().has_value());
}

}  // namespace
}  // namespace tindlewick::audio
