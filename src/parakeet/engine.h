#pragma once
// The second engine kind's recognition engine. This build has no working
// implementation: no ParakeetEngine can be made, and every operation that
// would load or run one fails at once with the fixed Parakeet error below.
// The model files can still be downloaded, listed and deleted, and the engine
// kind selected (parakeet/models.h); a dictation with it then fails.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tindlewick::parakeet::engine {

inline constexpr std::string_view kUnavailableMessage =
    "Parakeet engine is not available on this platform (Windows only in this build)";

// TindlewickError::Parakeet with kUnavailableMessage.
TindlewickError unavailable();

class ParakeetEngine;

// What a dictation's transcription hands back: the text, the engine's figure
// of merit and the engine itself for the cache.
struct DictationTranscription;

class ParakeetEngine {
 public:
  ParakeetEngine(ParakeetEngine&&) = default;
  ParakeetEngine& operator=(ParakeetEngine&&) = default;

  // Loads the model from its folder. Always the fixed error here. Blocking.
  static Result<ParakeetEngine> load(const std::filesystem::path& model_dir, bool use_gpu);

  // Transcribes 16 kHz samples for a dictation. Always the fixed error here.
  static Result<DictationTranscription> transcribe_for_dictation(const std::filesystem::path& model_dir,
                                                                 std::span<const float> samples,
                                                                 const std::string& language);

  // Transcribes 16 kHz samples for the microphone test. Always the fixed
  // error here.
  static Result<std::string> transcribe_for_test(const std::filesystem::path& model_dir,
                                                 std::span<const float> samples, const std::string& language);

 private:
  ParakeetEngine() = default;
};

struct DictationTranscription {
  std::string text;
  double figure = 0.0;
  ParakeetEngine engine;
};

}  // namespace tindlewick::parakeet::engine
