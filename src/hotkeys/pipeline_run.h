#pragma once
// The values of one dictation run and the stages that share them. Internal to
// the pipeline's files (pipeline.cpp, transcription_stage.cpp,
// delivery_stage.cpp, pipeline_entry.cpp).

#include <spdlog/logger.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hotkeys/dictation.h"
#include "telemetry/identity.h"

namespace tindlewick::hotkeys {

spdlog::logger& hotkeys_log();

// Whole milliseconds from `since` to now on the clock.
std::uint64_t elapsed_ms(const Clock& clock, std::chrono::steady_clock::time_point since);

// One run; nothing of it outlives the run.
struct RunContext {
  std::string session_id;
  telemetry::TelemetryIdentity identity;
  // The run told the user about its failure itself (its own `pipeline-error`),
  // so the entry adds none.
  bool reported = false;
  // The stop found nothing recording (a second stop, a stale button): no
  // dictation failed, so the entry tells the user nothing.
  bool nothing_recorded = false;

  std::optional<live::LiveResult> live;
  std::chrono::steady_clock::time_point started{};
  std::uint32_t capture_rate = 0;
  double raw_seconds = 0.0;
  std::vector<float> samples_16k;
  double audio_seconds = 0.0;
  float rms = 0.0f;
  bool speech_detected = false;
  bool capture_stalled = false;

  std::string transcript;
  std::optional<std::string> detected_language;
  double voiced_seconds = 0.0;
  bool send_requested = false;
  std::uint64_t word_count = 0;

  std::vector<std::string> completion_details;
  PipelineTiming timing;
  TranscriptionResult result;

  // The run's telemetry step, with its session id and identity snapshot.
  void log_step(Dictation& d, const std::string& step, const std::string& status,
                const std::optional<std::string>& details) const {
    d.services.telemetry.log_step(session_id, step, status, details, identity);
  }
};

// Stage 6. On success fills transcript, detected_language, voiced_seconds and
// timing.whisper_ms and appends the engine summary to the details.
Result<void> transcription_stage(Dictation& d, RunContext& run);

// Stage 8. Returns whether the text reached the target; may replace
// `final_text` by the rewrite and fills the result's rewrite fields and the
// two timings.
bool rewrite_and_delivery_stage(Dictation& d, RunContext& run, std::string& final_text);

// Stages 1 to 9 of one run.
Result<void> full_pipeline(Dictation& d, RunContext& run);

}  // namespace tindlewick::hotkeys
