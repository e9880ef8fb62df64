/*
 * Holds plain value records that the pipeline and the microphone test fill, each paired with a
 * constexpr field table that drives its JSON. A member reaches the web side only through its table
 * entry, so the two must be changed together.
 */
#pragma once
// The records a dictation run reports to the web side, with their JSON forms
// (keys in the order listed, written compactly):
//
//   TranscriptionResult  `transcription-complete`, `pipeline-complete`
//   PipelineTiming       `pipeline-timing`
//   MicTestResult        the reply of `run_test_transcription`
//
// and the payloads of the two notice events, whose keys are alphabetical.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/json_fields.h"

namespace tindlewick::dictation {

// Filled in two passes by full_pipeline: the speech part before the first event, the rewrite and
// delivery part before completion.
struct TranscriptionResult {
  // After replacements, live fallback and send-command removal; before any
  // rewrite.
  std::string text;
  // From the stop press to the finished text steps; rewrite and delivery are not included.
  std::uint64_t duration_ms = 0;
  // Raw recording length, before the length cap.
  double audio_duration_s = 0.0;
  // Key left out when absent.
  std::optional<double> voiced_duration_s;
  // Counted on `text`, so a rewrite does not change it, and 0 for a dictation that was only the
  // send command.
  std::uint64_t word_count = 0;
  // Set only when a rewrite succeeded, as are the mode, the language model and the token counts
  // below.
  std::optional<std::string> processed_text;
  std::optional<std::string> mode;
  // The reply's provider after a successful rewrite, or the chosen one when none was attempted;
  // absent when the attempt failed.
  std::optional<std::string> provider;
  // The speech model's label.
  std::optional<std::string> model;
  std::optional<std::string> llm_model;
  std::optional<std::uint32_t> input_tokens;
  std::optional<std::uint32_t> output_tokens;
  std::optional<std::uint32_t> total_tokens;
  // Key left out when absent.
  std::optional<std::uint64_t> post_processing_ms;
  // Still false in `transcription-complete`, which is sent before delivery.
  bool delivered = false;

  bool operator==(const TranscriptionResult&) const = default;
};

// The order of entries is the order of the JSON keys. Only the two entries marked omit_when_absent
// drop their key; the names are what the web side reads, so renaming one changes the interface.
inline constexpr auto kTranscriptionResultFields = json_fields::record(
    "TranscriptionResult", json_fields::field("text", &TranscriptionResult::text),
    json_fields::field("duration_ms", &TranscriptionResult::duration_ms),
    json_fields::field("audio_duration_s", &TranscriptionResult::audio_duration_s),
    json_fields::field("voiced_duration_s", &TranscriptionResult::voiced_duration_s).omit_when_absent(),
    json_fields::field("word_count", &TranscriptionResult::word_count),
    json_fields::field("processed_text", &TranscriptionResult::processed_text),
    json_fields::field("mode", &TranscriptionResult::mode),
    json_fields::field("provider", &TranscriptionResult::provider),
    json_fields::field("model", &TranscriptionResult::model),
    json_fields::field("llm_model", &TranscriptionResult::llm_model),
    json_fields::field("input_tokens", &TranscriptionResult::input_tokens),
    json_fields::field("output_tokens", &TranscriptionResult::output_tokens),
    json_fields::field("total_tokens", &TranscriptionResult::total_tokens),
    json_fields::field("post_processing_ms", &TranscriptionResult::post_processing_ms).omit_when_absent(),
    json_fields::field("delivered", &TranscriptionResult::delivered));

// Milliseconds per stage of one run. The stages need not add up to the total: ending live typing,
// for one, falls between the measured spans.
struct PipelineTiming {
  std::uint64_t stop_recording_ms = 0;
  // Only the sample rate read; the name is kept as a JSON key.
  std::uint64_t buffer_clone_ms = 0;
  std::uint64_t resample_ms = 0;
  // Copied from the transcript whichever engine ran, Parakeet included.
  std::uint64_t whisper_ms = 0;
  std::uint64_t post_processing_ms = 0;
  std::uint64_t auto_paste_ms = 0;
  // From the stop press until the session has completed, so it includes rewrite and delivery.
  std::uint64_t total_ms = 0;

  bool operator==(const PipelineTiming&) const = default;
};

// Lists each timing member once, in declaration order; a new stage needs an entry here to be sent.
inline constexpr auto kPipelineTimingFields = json_fields::record(
    "PipelineTiming", json_fields::field("stop_recording_ms", &PipelineTiming::stop_recording_ms),
    json_fields::field("buffer_clone_ms", &PipelineTiming::buffer_clone_ms),
    json_fields::field("resample_ms", &PipelineTiming::resample_ms),
    json_fields::field("whisper_ms", &PipelineTiming::whisper_ms),
    json_fields::field("post_processing_ms", &PipelineTiming::post_processing_ms),
    json_fields::field("auto_paste_ms", &PipelineTiming::auto_paste_ms),
    json_fields::field("total_ms", &PipelineTiming::total_ms));

// The defaults are also the answer for a capture without samples: empty text, nothing captured,
// zero level and length.
struct MicTestResult {
  std::string text;
  // True once samples arrived and transcription succeeded, even if `text` is empty; this tells a
  // dead microphone from one that heard no words.
  bool audio_captured = false;
  // Level of the 16 kHz samples, as the root of their mean square.
  float rms = 0.0f;
  double audio_seconds = 0.0;

  bool operator==(const MicTestResult&) const = default;
};

inline constexpr auto kMicTestResultFields =
    json_fields::record("MicTestResult", json_fields::field("text", &MicTestResult::text),
                        json_fields::field("audio_captured", &MicTestResult::audio_captured),
                        json_fields::field("rms", &MicTestResult::rms),
                        json_fields::field("audio_seconds", &MicTestResult::audio_seconds));

nlohmann::ordered_json to_json(const TranscriptionResult& result);
nlohmann::ordered_json to_json(const PipelineTiming& timing);
nlohmann::ordered_json to_json(const MicTestResult& result);

// {"audio_seconds":..,"press_seconds":..}
nlohmann::ordered_json capture_stalled_payload(double audio_seconds, double press_seconds);
// {"audio_seconds":..,"kind":"no_words"|"silence","rms":..}
nlohmann::ordered_json empty_result_payload(double audio_seconds, bool speech_detected, float rms);

}  // namespace tindlewick::dictation
