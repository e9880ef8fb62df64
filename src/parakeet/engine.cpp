/*
 * Stands in for a recognition engine: each operation ignores its arguments and returns the error
 * made by unavailable(). Callers therefore need no special case; the preload in models.cpp, for
 * one, logs it as a failed load and leaves its cache alone.
 */
#include "parakeet/engine.h"

namespace tindlewick::parakeet::engine {

TindlewickError unavailable() { return TindlewickError::parakeet(std::string(kUnavailableMessage)); }

Result<ParakeetEngine> ParakeetEngine::load(const std::filesystem::path&, bool) {
  return std::unexpected(unavailable());
}

Result<DictationTranscription> ParakeetEngine::transcribe_for_dictation(const std::filesystem::path&,
                                                                        std::span<const float>,
                                                                        const std::string&) {
  return std::unexpected(unavailable());
}

Result<std::string> ParakeetEngine::transcribe_for_test(const std::filesystem::path&, std::span<const float>,
                                                        const std::string&) {
  return std::unexpected(unavailable());
}

}  // namespace tindlewick::parakeet::engine
