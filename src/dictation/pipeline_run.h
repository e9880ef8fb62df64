#pragma once
// One dictation run and its stages. Internal to the pipeline's files
// (pipeline.cpp, transcription_stage.cpp, delivery_stage.cpp,
// pipeline_entry.cpp): each stage takes what the earlier ones made and
// returns what it makes; nothing of a run outlives it.

#include <spdlog/logger.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "dictation/dictation.h"
#include "dictation/recording.h"
#include "telemetry/telemetry.h"

namespace tindlewick::dictation {

// The target the pipeline has always logged under, which log filters name.
TW_NAMED_LOGGER(dictation_log, "tindlewick_lib::hotkeys");

// The run's telemetry: one session id and identity snapshot for its steps.
struct RunSteps {
  std::string session_id;
  telemetry::TelemetryIdentity identity;

  void log(Dictation& d, const std::string& step, const std::string& status,
           const std::optional<std::string>& details) const {
    d.services.steps.log(session_id, step, status, details, identity);
  }
};

// Whether the user still has to hear of a failed run.
enum class Notice {
  // Nobody has told them: the entry reports `pipeline-error`.
  Due,
  // The stage that failed reported its own `pipeline-error`.
  Given,
  // Nothing was lost (the stop found nothing recording): tell them nothing.
  NotDue,
};

// A failed run: its error and whether the user was told.
struct RunError {
  RunError(TindlewickError e, Notice n = Notice::Due) : error(std::move(e)), notice(n) {}
  TindlewickError error;
  Notice notice;
};

template <typename T>
using RunResult = std::expected<T, RunError>;

// Stages 3 to 5: the recording cut to the cap, at 16 kHz, and measured.
struct PreparedAudio {
  std::vector<float> samples_16k;
  // The recording's length before the cap.
  double raw_seconds = 0.0;
  // The length of `samples_16k`.
  double audio_seconds = 0.0;
  float rms = 0.0f;
  bool speech_detected = false;
  bool capture_stalled = false;
};

// Stage 6: what the engine heard.
struct Transcript {
  std::string text;
  std::optional<std::string> detected_language;
  double voiced_seconds = 0.0;
  std::uint64_t whisper_ms = 0;
  // The engine summary of the completion details, when there is one.
  std::vector<std::string> details;
};

// Stage 7: the text to rewrite and deliver.
struct FinalText {
  std::string text;
  bool send_requested = false;
  std::uint64_t word_count = 0;
};

// Stage 8, the rewrite.
struct RewriteOutcome {
  // What is delivered: the cleaned rewrite, or the text as it came.
  std::string text;
  // The provider chosen (whether or not it rewrote).
  std::string provider;
  // A rewrite was asked for.
  bool attempted = false;
  // The cleaned reply of a rewrite that succeeded.
  std::optional<providers::ProcessResponse> reply;
  std::uint64_t post_processing_ms = 0;
  std::vector<std::string> details;
};

// Stage 8, the delivery.
struct DeliveryOutcome {
  bool delivered = false;
  std::uint64_t auto_paste_ms = 0;
  std::vector<std::string> details;
};

// Stage 6: the engine chosen_engine picks (dictation.h) transcribes; a
// failure with words of its own is told to the user here.
RunResult<Transcript> transcription_stage(Dictation& d, const RunSteps& steps, const PreparedAudio& audio);

// Stage 8: the rewrite of `text` (the recording's one-shot `mode` when set,
// else the active mode), then its delivery into `target`.
RewriteOutcome rewrite_stage(Dictation& d, const RunSteps& steps, const PreparedAudio& audio,
                             const Transcript& transcript, const std::optional<std::string>& mode,
                             std::string text);
DeliveryOutcome delivery_stage(Dictation& d, const RunSteps& steps, const paste::DeliveryTarget& target,
                               const std::optional<live::LiveResult>& live, const std::string& text,
                               bool send_requested);

// Stages 1 to 9 of one run.
RunResult<void> full_pipeline(Dictation& d, const RunSteps& steps);

}  // namespace tindlewick::dictation
