#include <fmt/format.h>

#include <cmath>

#include "audio/resample.h"
#include "dictation/pipeline_run.h"
#include "whisper/engine_cache.h"

namespace tindlewick::dictation {
namespace {

constexpr const char* kMicTestCrash =
    "Transcription crashed during the mic test. Please try again — if it keeps happening, restart Tindlewick "
    "or "
    "disable GPU acceleration in Settings.";

struct TestSettings {
  bool use_gpu = true;
  std::string language;
  AsrEngineKind asr_engine = AsrEngineKind::Whisper;
};

// The Whisper test job: checkout, one decode, return. A crash leaves the GPU
// sentinel in place for the start-up recovery.
Result<std::string> whisper_test_job(Dictation& d, const TestSettings& settings,
                                     const std::vector<float>& samples) {
  auto& s = d.services;
  auto& engines = s.models.engines;
  const bool on_gpu = engines.gpu_sentinel.guards(settings.use_gpu);
  try {
    if (on_gpu) engines.gpu_sentinel.write();
    auto loan = whisper::models::checkout_engine(engines);
    if (!loan) {
      if (on_gpu) engines.gpu_sentinel.clear();
      return std::unexpected(std::move(loan).error());
    }
    auto output = s.transcribe(loan->engine(), samples, {}, settings.language);
    whisper::models::return_engine(engines, std::move(*loan));
    if (on_gpu) engines.gpu_sentinel.clear();
    if (!output) return std::unexpected(std::move(output).error());
    return std::move(output->text);
  } catch (...) {
    dictation_log().error("[Mic Test] PANIC caught in test transcription (use_gpu={})", settings.use_gpu);
    return std::unexpected(TindlewickError::whisper(kMicTestCrash));
  }
}

}  // namespace

Result<void> start_dictation(Dictation& d) {
  d.services.session.choose_mode(std::nullopt);
  return start_recording_if_idle(d);
}

Result<MicTestResult> run_test_transcription(Dictation& d) {
  auto& s = d.services;
  auto recorded = TW_TRY(s.capture.stop_recording());
  if (recorded.samples.empty()) {
    s.events.emit("transcription-complete", "");
    return MicTestResult{"", false, 0.0f, 0.0};
  }
  s.events.emit("transcribing", nullptr);
  const auto model_path = s.state.whisper_model_path.get();
  const TestSettings settings = s.state.app_settings.with([](const settings::AppSettings& a) {
    return TestSettings{a.use_gpu, a.language, a.asr_engine};
  });
  const auto samples =
      TW_TRY(audio::resample::resample_to_16khz_mono(recorded.samples, recorded.sample_rate, s.clock));
  recorded = {};
  const double audio_seconds = static_cast<double>(samples.size()) / 16000.0;
  double sum = 0.0;
  for (const float v : samples) sum += static_cast<double>(v) * static_cast<double>(v);
  const float rms =
      samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));

  Result<std::string> outcome = std::unexpected(TindlewickError::model_not_loaded());
  if (settings.asr_engine == AsrEngineKind::Parakeet) {
    if (!s.parakeet.is_downloaded()) {
      s.events.emit("transcription-complete", "");
      return std::unexpected(TindlewickError::model_not_loaded());
    }
    const auto model_dir = TW_TRY(s.parakeet.model_dir());
    // The second engine's slot is locked and released as a cache read would.
    { std::lock_guard lock(s.state.parakeet_engine_cache.mutex); }
    outcome = s.parakeet.transcribe_for_test(model_dir, samples, settings.language);
  } else {
    if (!model_path) return std::unexpected(TindlewickError::model_not_loaded());
    outcome = whisper_test_job(d, settings, samples);
  }
  s.events.emit("transcription-complete", "");
  return MicTestResult{TW_TRY(std::move(outcome)), true, rms, audio_seconds};
}

}  // namespace tindlewick::dictation
