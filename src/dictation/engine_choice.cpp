/*
 * Reads the engine setting afresh on each call: Parakeet when it is selected, Whisper for any
 * other value.
 */
#include "dictation/dictation.h"

namespace tindlewick::dictation {

SpeechEngine& chosen_engine(const DictationServices& services) {
  const auto kind =
      services.state.app_settings.with([](const settings::AppSettings& a) { return a.asr_engine; });
  return kind == AsrEngineKind::Parakeet ? services.parakeet_engine : services.whisper_engine;
}

}  // namespace tindlewick::dictation
