#include "dictation/pipeline_records.h"

#include "core/json_fields.h"

namespace tindlewick::dictation {

namespace {

using json_fields::field;

constexpr auto kTranscriptionResultFields = json_fields::record(
    "TranscriptionResult", field("text", &TranscriptionResult::text),
    field("duration_ms", &TranscriptionResult::duration_ms),
    field("audio_duration_s", &TranscriptionResult::audio_duration_s),
    field("voiced_duration_s", &TranscriptionResult::voiced_duration_s).omit_when_absent(),
    field("word_count", &TranscriptionResult::word_count),
    field("processed_text", &TranscriptionResult::processed_text), field("mode", &TranscriptionResult::mode),
    field("provider", &TranscriptionResult::provider), field("model", &TranscriptionResult::model),
    field("llm_model", &TranscriptionResult::llm_model),
    field("input_tokens", &TranscriptionResult::input_tokens),
    field("output_tokens", &TranscriptionResult::output_tokens),
    field("total_tokens", &TranscriptionResult::total_tokens),
    field("post_processing_ms", &TranscriptionResult::post_processing_ms).omit_when_absent(),
    field("delivered", &TranscriptionResult::delivered));

constexpr auto kPipelineTimingFields = json_fields::record(
    "PipelineTiming", field("stop_recording_ms", &PipelineTiming::stop_recording_ms),
    field("buffer_clone_ms", &PipelineTiming::buffer_clone_ms),
    field("resample_ms", &PipelineTiming::resample_ms), field("whisper_ms", &PipelineTiming::whisper_ms),
    field("post_processing_ms", &PipelineTiming::post_processing_ms),
    field("auto_paste_ms", &PipelineTiming::auto_paste_ms), field("total_ms", &PipelineTiming::total_ms));

constexpr auto kMicTestResultFields = json_fields::record(
    "MicTestResult", field("text", &MicTestResult::text),
    field("audio_captured", &MicTestResult::audio_captured), field("rms", &MicTestResult::rms),
    field("audio_seconds", &MicTestResult::audio_seconds));

}  // namespace

nlohmann::ordered_json to_json(const TranscriptionResult& result) {
  return json_fields::write(result, kTranscriptionResultFields);
}

nlohmann::ordered_json to_json(const PipelineTiming& timing) {
  return json_fields::write(timing, kPipelineTimingFields);
}

nlohmann::ordered_json to_json(const MicTestResult& result) {
  return json_fields::write(result, kMicTestResultFields);
}

nlohmann::ordered_json capture_stalled_payload(double audio_seconds, double press_seconds) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["audio_seconds"] = audio_seconds;
  j["press_seconds"] = press_seconds;
  return j;
}

nlohmann::ordered_json empty_result_payload(double audio_seconds, bool speech_detected, float rms) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["audio_seconds"] = audio_seconds;
  j["kind"] = speech_detected ? "no_words" : "silence";
  j["rms"] = rms;
  return j;
}

}  // namespace tindlewick::dictation
