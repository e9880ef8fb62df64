/*
 * Builds the JSON of the run's reports: the records through their field tables, the two notice
 * payloads by hand.
 */
#include "dictation/pipeline_records.h"

#include "core/json_fields.h"

namespace tindlewick::dictation {

nlohmann::ordered_json to_json(const TranscriptionResult& result) {
  return json_fields::write(result, kTranscriptionResultFields);
}

nlohmann::ordered_json to_json(const PipelineTiming& timing) {
  return json_fields::write(timing, kPipelineTimingFields);
}

nlohmann::ordered_json to_json(const MicTestResult& result) {
  return json_fields::write(result, kMicTestResultFields);
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys.
nlohmann::ordered_json capture_stalled_payload(double audio_seconds, double press_seconds) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["audio_seconds"] = audio_seconds;
  j["press_seconds"] = press_seconds;
  return j;
}

nlohmann::ordered_json empty_result_payload(double audio_seconds, bool speech_detected, float rms) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["audio_seconds"] = audio_seconds;
  // Separates speech that gave no words from a recording without speech.
  j["kind"] = speech_detected ? "no_words" : "silence";
  j["rms"] = rms;
  return j;
}

}  // namespace tindlewick::dictation
