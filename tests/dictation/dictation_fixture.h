#pragma once
// A whole dictation control on fakes: capture, live typing, delivery,
// rewrite, crash uploads, telemetry, events, global shortcuts, a clock whose
// time moves only when told or slept on, the real worker pool and timer
// service, and the real engine cache lending engines loaded from the
// generated scripted model (" Hello world, this is a test."). Tests can
// replace the engine's decode through `transcribe_with`.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dictation/dictation.h"
#include "parakeet/models.h"
#include "parakeet/speech_engine.h"
#include "runtime/timer_service.h"
#include "runtime/worker_pool.h"
#include "support/audio_service_fakes.h"
#include "support/fake_capture_control.h"
#include "support/fake_clock.h"
#include "support/fake_global_shortcuts.h"
#include "support/fake_http_client.h"
#include "support/fake_live_typing.h"
#include "support/recording_crash_uploader.h"
#include "support/recording_delivery.h"
#include "support/recording_event_sink.h"
#include "support/recording_rewriter.h"
#include "support/recording_step_reporter.h"
#include "support/temp_dir.h"
#include "whisper/engine_cache.h"
#include "whisper/gpu_sentinel.h"
#include "whisper/models.h"
#include "whisper/speech_engine.h"

namespace tindlewick::dictation::test {

inline std::filesystem::path test_data_dir() {
  if (const char* dir = std::getenv("TW_TEST_DATA"); dir != nullptr && *dir != '\0') return dir;
  return TW_TEST_DATA_DEFAULT;
}
// English-only; transcribes anything as " Hello world, this is a test."
inline std::filesystem::path script_en_model() { return test_data_dir() / "tiny-script-en.bin"; }
// Multilingual, the same sentence, detects German.
inline std::filesystem::path script_de_model() { return test_data_dir() / "tiny-script-de.bin"; }

inline constexpr const char* kScriptText = "Hello world, this is a test.";

// `seconds` of a 500 Hz tone loud enough for the speech gate.
inline std::vector<float> tone(double seconds, std::uint32_t rate = 16'000, float amplitude = 0.1f) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 500.0 * double(i) / rate));
  return out;
}

class DictationFixture : public ::testing::Test {
 protected:
  // `gpu`: whether the jobs may run on a GPU, as the GPU sentinel sees it (the
  // engines themselves load on the CPU either way).
  explicit DictationFixture(whisper::engine::GpuPresence gpu = whisper::engine::GpuPresence::Available)
      : sentinel_{dir_ / "gpu_inference_active", gpu} {
    std::filesystem::create_directories(dir_ / "models");
    engines_.load_engine = [this](const std::filesystem::path& path,
                                  bool) -> Result<whisper::engine::WhisperEngine> {
      loads_.fetch_add(1);
      return whisper::engine::WhisperEngine::load(path, false);
    };
    models_.folders =
        whisper::models::ModelFolders{[this]() -> Result<std::filesystem::path> { return dir_.path(); },
                                      []() -> std::optional<std::filesystem::path> { return {}; }};
    state_->whisper_model_path.set(script_en_model().string());
    state_->app_settings.with([](settings::AppSettings& a) { a.use_gpu = false; });
    // The second engine's model: one small file, present in one data folder
    // and absent from the other.
    std::filesystem::create_directories(parakeet_model_dir());
    std::ofstream(parakeet_model_dir() / std::string(kParakeetFile.name)) << "onnx";
    parakeet_.data_dir = [this]() -> Result<std::filesystem::path> {
      return parakeet_downloaded_ ? dir_ / "parakeet-present" : dir_ / "parakeet-absent";
    };
    parakeet_.files = std::span(&kParakeetFile, 1);
    dictation_ = std::make_unique<Dictation>(services_with(capture_));
  }
  ~DictationFixture() override { pool_.wait_idle(); }

  // The services of this fixture around a capture.
  DictationServices services_with(CaptureControl& capture) {
    return services_with(capture, whisper_engine_, parakeet_engine_);
  }
  // The same around other speech engines.
  DictationServices services_with(CaptureControl& capture, SpeechEngine& whisper_engine,
                                  SpeechEngine& parakeet_engine) {
    return DictationServices{
        .state = *state_,
        .session = session_,
        .events = events_,
        .clock = clock_,
        .steps = {telemetry_, clock_, 0x1f2e, *state_},
        .pill = pill_,
        .capture = capture,
        .live_typing = live_,
        .whisper_engine = whisper_engine,
        .parakeet_engine = parakeet_engine,
        .rewriter = rewriter_,
        .delivery = delivery_,
        .tasks = pool_,
        .timers = timers_,
        .shortcuts = shortcuts_,
        .save_settings = [this]() -> Result<void> {
          saves_.fetch_add(1);
          return {};
        },
    };
  }

  Dictation& dictation() { return *dictation_; }
  DictationSession& session() { return session_; }

  std::filesystem::path parakeet_model_dir() const {
    return dir_ / "parakeet-present" / "models" / std::string(parakeet::models::kFolderName);
  }

  // Replaces the engine's decode (the engine is still checked out or loaded).
  void transcribe_with(whisper::Decode decode) { whisper_engine_.decode_with(std::move(decode)); }
  // Decodes nothing and answers `text` with `voiced` seconds of speech.
  void answer_text(std::string text, double voiced = 1.5) {
    transcribe_with([text, voiced](const whisper::engine::WhisperEngine&, std::span<const float>,
                                   const std::vector<std::string>&,
                                   const std::string&) -> Result<whisper::engine::Transcription> {
      return whisper::engine::Transcription{text, voiced, std::nullopt};
    });
  }

  // A recording under way that returns `samples` at `rate` when stopped.
  void recording(std::vector<float> samples, std::uint32_t rate = 16'000) {
    capture_.record(std::move(samples), rate);
    ASSERT_TRUE(capture_.start_recording().has_value());
  }

  void settings(const std::function<void(settings::AppSettings&)>& change) {
    state_->app_settings.with(change);
  }

  // Events that end a run for the web side.
  int terminal_signals() const {
    int n = 0;
    for (const auto& name : events_.names())
      n += name == "pipeline-aborted" || name == "pipeline-complete" || name == "pipeline-error";
    return n;
  }
  std::vector<std::string> steps(const std::string& step) const {
    std::vector<std::string> out;
    for (const auto& s : telemetry_.steps())
      if (s.step == step) out.push_back(s.status + (s.details ? "|" + *s.details : ""));
    return out;
  }

  test_support::TempDir dir_;
  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::FakeClock clock_;
  test_support::RecordingEventSink events_;
  test_support::RecordingStepReporter telemetry_;
  test_support::CountingPill pill_;
  DictationSession session_{*state_, events_};
  test_support::FakeCaptureControl capture_{*state_, session_};
  test_support::FakeLiveTyping live_;
  whisper::engine::GpuSentinel sentinel_;
  whisper::models::EngineCacheServices engines_ = whisper::models::engine_cache_services(
      *state_, events_, clock_, sentinel_, [](std::function<void()> task) { task(); }, {});
  whisper::models::ModelServices models_ = whisper::models::model_services(
      *state_, engines_, [] {}, [] { return false; });
  test_support::RecordingRewriter rewriter_;
  test_support::RecordingDelivery delivery_;
  test_support::RecordingCrashUploader crashes_;
  test_support::FakeGlobalShortcuts shortcuts_;
  whisper::WhisperSpeechEngine whisper_engine_{whisper::WhisperSpeechServices{
      .state = *state_,
      .clock = clock_,
      .models = models_,
      .steps = {telemetry_, clock_, 0x1f2e, *state_},
      .crash_reports = crashes_,
      .tasks = pool_,
      .save_settings = [this]() -> Result<void> {
        saves_.fetch_add(1);
        return {};
      },
      .app_version = "0.1.0",
  }};
  // Nothing here downloads, so the client serves no routes.
  test_support::FakeHttpClient http_{clock_};
  static constexpr parakeet::models::ModelFile kParakeetFile{"encoder-model.int8.onnx", 4};
  parakeet::models::ParakeetServices parakeet_ =
      parakeet::models::parakeet_services(*state_, events_, {telemetry_, clock_, 0x1f2e, *state_}, http_, {},
                                          {}, [](std::function<void()> task) { task(); });
  parakeet::ParakeetSpeechEngine parakeet_engine_{parakeet_, clock_};
  std::atomic<int> loads_{0};
  std::atomic<int> saves_{0};
  bool parakeet_downloaded_ = false;
  std::unique_ptr<Dictation> dictation_;
  // Last, so they go first: the timers stop, then the pool lets its tasks
  // (which use everything above) finish.
  runtime::WorkerPool pool_;
  runtime::TimerService timers_{clock_, pool_};
};

}  // namespace tindlewick::dictation::test
