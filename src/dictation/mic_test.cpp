/*
 * Starts a plain dictation, and runs the microphone test, which stops the capture, resamples it,
 * measures it and has the chosen engine transcribe it. The test bypasses the pipeline: no
 * replacements, rewrite or delivery touch its text.
 */
#include <fmt/format.h>

#include <cmath>

#include "audio/resample.h"
#include "dictation/pipeline_run.h"

namespace tindlewick::dictation {

Result<void> start_dictation(Dictation& d) {
  // Clears any one-shot mode first, so this recording is rewritten with the active one.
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
  SpeechRequest request;
  request.purpose = SpeechPurpose::MicTest;
  request.language = s.state.app_settings.with([](const settings::AppSettings& a) { return a.language; });
  const auto samples =
      TW_TRY(audio::resample::resample_to_16khz_mono(recorded.samples, recorded.sample_rate, s.clock));
  // Nothing below reads the raw recording; length and level come from the 16 kHz samples.
  recorded = {};
  const double audio_seconds = static_cast<double>(samples.size()) / 16000.0;
  double sum = 0.0;
  for (const float v : samples) sum += static_cast<double>(v) * static_cast<double>(v);
  const float rms =
      samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));

  request.samples = samples;
  auto heard = chosen_engine(s).transcribe(request);
  // An engine that could not start ends the test without its completion.
  if (!heard && heard.error().kind == SpeechFailure::Kind::NotStarted)
    return std::unexpected(std::move(heard).error().error);
  // Sent for a failed transcription too, with an empty text; the words travel only in the reply.
  s.events.emit("transcription-complete", "");
  if (!heard) return std::unexpected(std::move(heard).error().error);
  return MicTestResult{std::move(heard->text), true, rms, audio_seconds};
}

}  // namespace tindlewick::dictation
