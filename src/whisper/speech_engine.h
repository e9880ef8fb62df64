#pragma once
// The Whisper engine kind behind the one speech-engine face
// (core/speech_engine.h). Around each decode it does all the engine's own
// management:
//   - the model: the selected model's path, and for a dictation the
//     English-only rule (a non-English language switches to a downloaded
//     multilingual model, saving the selection, or the recording is refused);
//   - the engine: borrowed from the engine cache, waiting for a preload under
//     way instead of loading a second copy, loaded when none is there, and
//     given back afterwards (never after a failure or a throw);
//   - the GPU sentinel around the GPU work, the reset of the GPU crash count
//     after real text, and a crash report for every failed dictation decode.
//
// A dictation's failures: no model path is NotStarted; the English-only
// refusal is Refused with the sentence for the user; a throw is Crashed with
// what was thrown (error "Panic: ..."); a load or decode error is Unreported.
// The microphone test borrows the engine without the English-only rule or
// any report; a throw gives the fixed mic-test text, and the sentinel stays
// for the start-up recovery.
//
// Threads: `transcribe` blocks (preload wait, load, decode); call it from a
// worker. Concurrent calls are safe: each borrows the engine on its own (the
// second finds the slot empty and loads one), and every shared field is
// locked alone, only for its copy or store.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/speech_engine.h"
#include "crash_reporter/crash_report.h"
#include "runtime/task_runner.h"
#include "state/app_state.h"
#include "telemetry/steps.h"
#include "whisper/engine.h"
#include "whisper/models.h"

namespace tindlewick::whisper {

// One full decode of a recording on a borrowed engine.
using Decode = std::function<Result<engine::Transcription>(
    const engine::WhisperEngine& engine, std::span<const float> samples,
    const std::vector<std::string>& vocabulary, const std::string& language)>;

// WhisperEngine::transcribe_inner, writing the vocabulary-truncation warning
// once per pair kept in `truncation_log` (the shared state's, which must
// outlive the decode).
Decode engine_decode(engine::VocabTruncationLog& truncation_log);

// What the engine uses of the running application. References must outlive
// the engine.
struct WhisperSpeechServices {
  state::AppState& state;
  Clock& clock;
  // Model selection (the English-only switch) and, through `engines`, the
  // engine cache, the model path, the loader and the GPU sentinel.
  models::ModelServices& models;
  // Steps with sessions of their own (the model load).
  telemetry::Steps steps;
  crash_reporter::CrashUploader& crash_reports;
  // Crash uploads run here, detached.
  runtime::TaskRunner& tasks;
  // Saves the whole settings record (called without the settings lock).
  std::function<Result<void>()> save_settings;
  // The version text of crash reports.
  std::string app_version;
  Decode decode = engine_decode(state.last_vocab_truncation_log);
};

class WhisperSpeechEngine final : public SpeechEngine {
 public:
  explicit WhisperSpeechEngine(WhisperSpeechServices services) : services_(std::move(services)) {}

  SpeechResult transcribe(const SpeechRequest& request) override;

  // Replaces the decode (the engine is still borrowed or loaded around it).
  // Not while a transcription runs.
  void decode_with(Decode decode) { services_.decode = std::move(decode); }

 private:
  SpeechResult transcribe_dictation(const SpeechRequest& request);
  SpeechResult transcribe_mic_test(const SpeechRequest& request);

  WhisperSpeechServices services_;
};

}  // namespace tindlewick::whisper
