#include "dictation/pipeline_records.h"

#include "core/json_write.h"

namespace tindlewick::dictation {

nlohmann::ordered_json to_json(const TranscriptionResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["text"] = r.text;
  j["duration_ms"] = r.duration_ms;
  j["audio_duration_s"] = r.audio_duration_s;
  if (r.voiced_duration_s) j["voiced_duration_s"] = *r.voiced_duration_s;
  j["word_count"] = r.word_count;
  j["processed_text"] = or_null(r.processed_text);
  j["mode"] = or_null(r.mode);
  j["provider"] = or_null(r.provider);
  j["model"] = or_null(r.model);
  j["llm_model"] = or_null(r.llm_model);
  j["input_tokens"] = or_null(r.input_tokens);
  j["output_tokens"] = or_null(r.output_tokens);
  j["total_tokens"] = or_null(r.total_tokens);
  if (r.post_processing_ms) j["post_processing_ms"] = *r.post_processing_ms;
  j["delivered"] = r.delivered;
  return j;
}

nlohmann::ordered_json to_json(const PipelineTiming& t) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["stop_recording_ms"] = t.stop_recording_ms;
  j["buffer_clone_ms"] = t.buffer_clone_ms;
  j["resample_ms"] = t.resample_ms;
  j["whisper_ms"] = t.whisper_ms;
  j["post_processing_ms"] = t.post_processing_ms;
  j["auto_paste_ms"] = t.auto_paste_ms;
  j["total_ms"] = t.total_ms;
  return j;
}

nlohmann::ordered_json to_json(const MicTestResult& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["text"] = r.text;
  j["audio_captured"] = r.audio_captured;
  j["rms"] = r.rms;
  j["audio_seconds"] = r.audio_seconds;
  return j;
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
