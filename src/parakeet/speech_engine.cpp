#include "parakeet/speech_engine.h"

#include <fmt/format.h>

#include <mutex>

#include "core/logging.h"
#include "parakeet/engine.h"

namespace tindlewick::parakeet {
namespace {

// The dictation's engine lines keep the target the pipeline has always logged
// under, which log filters name.
TW_LOGGER("tindlewick_lib::hotkeys");

using Kind = SpeechFailure::Kind;

SpeechFailure failure(Kind kind, TindlewickError error) {
  auto message = kind == Kind::Failed ? error.to_string() : std::string();
  return SpeechFailure{kind, std::move(error), std::move(message)};
}

void report(const SpeechRequest& request, const std::string& status, const std::string& details) {
  if (request.report_step) request.report_step("parakeet", status, details);
}

}  // namespace

SpeechResult ParakeetSpeechEngine::transcribe(const SpeechRequest& request) {
  const bool dictation = request.purpose == SpeechPurpose::Dictation;
  const std::string model_id(models::kModelId);
  if (!models::is_downloaded(services_)) {
    if (dictation) report(request, "model_missing", model_id);
    return std::unexpected(failure(Kind::Unreported, TindlewickError::model_not_loaded()));
  }
  auto model_dir = models::model_dir(services_);
  if (!model_dir) return std::unexpected(failure(Kind::NotStarted, std::move(model_dir).error()));

  if (!dictation) {
    // The engine's slot is locked and released as a cache read would.
    { std::lock_guard lock(services_.cache.mutex); }
    auto text = engine::ParakeetEngine::transcribe_for_test(*model_dir, request.samples, request.language);
    if (!text) return std::unexpected(failure(Kind::Failed, std::move(text).error()));
    SpeechText out;
    out.text = std::move(*text);
    return out;
  }

  report(request, "started",
         fmt::format("model={}, samples={}, cached={}", model_id, request.samples.size(), false));
  const auto started = clock_.now();
  auto heard =
      engine::ParakeetEngine::transcribe_for_dictation(*model_dir, request.samples, request.language);
  if (!heard) {
    auto failed = failure(Kind::Failed, std::move(heard).error());
    log().error("[Pipeline] Parakeet transcription failed: {}", failed.message);
    report(request, "failed", failed.message);
    return std::unexpected(std::move(failed));
  }
  // An engine that works goes on like Whisper: its text, the audio as voiced
  // time, no detected language.
  SpeechText out;
  out.engine_ms = elapsed_ms(clock_, started);
  out.text = std::move(heard->text);
  out.voiced_seconds = static_cast<double>(request.samples.size()) / 16000.0;
  return out;
}

}  // namespace tindlewick::parakeet
