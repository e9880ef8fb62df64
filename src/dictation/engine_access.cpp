/*
 * Wraps the two speech engines as callable values, so the rest of dictation reaches them through
 * function objects instead of their own interfaces. The Whisper callable takes its engine per
 * call, while the Parakeet ones find the model through shared services and take its directory per
 * call.
 */
#include "dictation/dictation.h"
#include "parakeet/models.h"

namespace tindlewick::dictation {

// The returned callable keeps a reference to `truncation_log`, which must outlive it.
Transcriber engine_transcriber(whisper::engine::VocabTruncationLog& truncation_log) {
  return [&truncation_log](const whisper::engine::WhisperEngine& engine, std::span<const float> samples,
                           const std::vector<std::string>& vocabulary, const std::string& language) {
    return engine.transcribe_inner(samples, vocabulary, language, truncation_log);
  };
}

ParakeetAccess parakeet_access(const parakeet::models::ParakeetServices& services) {
  using parakeet::engine::ParakeetEngine;
  // Filled by position, so the order must match ParakeetAccess's members.
  return ParakeetAccess{
      [&services] { return parakeet::models::is_downloaded(services); },
      [&services] { return parakeet::models::model_dir(services); },
      [](const std::filesystem::path& dir, std::span<const float> samples,
         const std::string& language) -> Result<std::string> {
        auto out = TW_TRY(ParakeetEngine::transcribe_for_dictation(dir, samples, language));
        return std::move(out.text);
      },
      [](const std::filesystem::path& dir, std::span<const float> samples, const std::string& language) {
        return ParakeetEngine::transcribe_for_test(dir, samples, language);
      },
  };
}

}  // namespace tindlewick::dictation
