#pragma once
// The one face of a speech engine kind: a recording of 16 kHz mono samples in,
// its text or a failure out. Each engine kind implements it beside its engine
// (whisper/speech_engine.h, parakeet/speech_engine.h) and owns everything
// around its decode there: borrowing or loading the engine, waiting for a
// preload, the GPU sentinel, crash reports, model switches. Callers (the
// dictation's transcription stage, the microphone test) only pick the engine
// and map a failure to what the user is told.
//
// An engine never writes the recording phase and never emits pipeline events:
// a failure says how far it got, and the caller tells the user.
//
// Threads: `transcribe` blocks for the load and the decode; call it from a
// worker, never from the GTK main loop. One engine object may be asked from
// several workers; each implementation states its own locks.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace tindlewick {

// Who asks, which decides what the engine does around the decode.
enum class SpeechPurpose {
  // A dictation: its steps and crash reports, the user's vocabulary, the
  // engine's model rules.
  Dictation,
  // The microphone test: one plain decode, no steps, no crash report.
  MicTest,
};

// One transcription and the context it is asked in.
struct SpeechRequest {
  // 16 kHz mono; must outlive the call.
  std::span<const float> samples;
  SpeechPurpose purpose = SpeechPurpose::Dictation;
  // The language setting ("auto", "en", "de", ...).
  std::string language;
  // Words to prefer (a dictation's vocabulary; empty for the microphone test).
  std::vector<std::string> vocabulary;
  // The recording's length before the length cap, in seconds (crash reports).
  double recording_seconds = 0.0;
  // Reports one step of the run under its session (step, status, details);
  // empty: the steps are not reported.
  std::function<void(const std::string& step, const std::string& status, const std::string& details)>
      report_step;
  // The user token the run started with, for crash reports.
  std::optional<std::string> user_token;
};

// What the engine heard.
struct SpeechText {
  std::string text;
  std::optional<std::string> detected_language;
  // The seconds of the recording that held speech.
  double voiced_seconds = 0.0;
  // The milliseconds of the engine's own work, as the run's timing reports
  // them.
  std::uint64_t engine_ms = 0;
  // The engine's summary for the run's completion details, when it has one.
  std::vector<std::string> details;
};

// A transcription that gave no text, and how far it got.
struct SpeechFailure {
  enum class Kind {
    // Nothing could start (no model to load): nothing was decoded.
    NotStarted,
    // It failed without a word to the user: the caller reports `error` as any
    // failed run.
    Unreported,
    // The engine refuses this recording: `message` is the sentence that tells
    // the user why.
    Refused,
    // The engine threw: `message` is what it threw.
    Crashed,
    // The engine ran and failed: `message` is the error's text.
    Failed,
  };

  Kind kind = Kind::Unreported;
  TindlewickError error;
  std::string message;
};

using SpeechResult = std::expected<SpeechText, SpeechFailure>;

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // Transcribes `request.samples`. Blocking; any worker thread.
  virtual SpeechResult transcribe(const SpeechRequest& request) = 0;
};

}  // namespace tindlewick
