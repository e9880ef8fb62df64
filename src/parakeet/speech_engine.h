#pragma once
// The second engine kind behind the one speech-engine face
// (core/speech_engine.h): the model's presence and folder, the engine's slot
// and its decode (parakeet/engine.h, which this build cannot run).
//
// A dictation reports its steps under "parakeet": "model_missing" when the
// model is not downloaded (an Unreported "Model not loaded"), "started" before
// the decode and "failed" with the error's text (a Failed failure). A model
// folder that cannot be made is NotStarted. The microphone test reports
// nothing and locks the engine's slot as a cache read would.
//
// Threads: `transcribe` blocks for the decode; call it from a worker. It
// locks only the engine's slot, alone, for the microphone test.

#include "core/clock.h"
#include "core/speech_engine.h"
#include "parakeet/models.h"

namespace tindlewick::parakeet {

class ParakeetSpeechEngine final : public SpeechEngine {
 public:
  // `services` and `clock` must outlive the engine.
  ParakeetSpeechEngine(const models::ParakeetServices& services, Clock& clock)
      : services_(services), clock_(clock) {}

  SpeechResult transcribe(const SpeechRequest& request) override;

 private:
  const models::ParakeetServices& services_;
  Clock& clock_;
};

}  // namespace tindlewick::parakeet
