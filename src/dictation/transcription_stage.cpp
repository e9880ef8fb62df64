#include <fmt/format.h>

#include "dictation/pipeline_run.h"

namespace tindlewick::dictation {
namespace {

// What the chosen engine is asked: the recording at 16 kHz, the language and
// vocabulary of the settings, and the run's steps and user token for its
// reports.
SpeechRequest dictation_request(Dictation& d, const RunSteps& steps, const PreparedAudio& audio) {
  SpeechRequest request = d.services.state.app_settings.with([](const settings::AppSettings& a) {
    SpeechRequest r;
    r.language = a.language;
    r.vocabulary = a.vocabulary;
    return r;
  });
  request.samples = audio.samples_16k;
  request.purpose = SpeechPurpose::Dictation;
  request.recording_seconds = audio.raw_seconds;
  request.report_step = [&d, &steps](const std::string& step, const std::string& status,
                                     const std::string& details) { steps.log(d, step, status, details); };
  request.user_token = steps.identity.user_token;
  return request;
}

// A failed transcription: the user hears of it here when the engine's failure
// has words of its own; anything else is the entry's "Dictation failed".
RunError failed_run(Dictation& d, SpeechFailure failure) {
  auto& s = d.services;
  const std::string& message = failure.message;
  switch (failure.kind) {
    case SpeechFailure::Kind::Refused:
      s.session.fail(message);
      return RunError(std::move(failure.error), Notice::Given);
    case SpeechFailure::Kind::Crashed:
      s.session.fail(fmt::format("Transcription crashed: {}", message));
      return RunError(std::move(failure.error), Notice::Given);
    case SpeechFailure::Kind::Failed:
      s.session.fail(fmt::format("Transcription failed: {}", message));
      return RunError(std::move(failure.error), Notice::Given);
    case SpeechFailure::Kind::NotStarted:
    case SpeechFailure::Kind::Unreported:
      break;
  }
  return RunError(std::move(failure.error));
}

}  // namespace

RunResult<Transcript> transcription_stage(Dictation& d, const RunSteps& steps, const PreparedAudio& audio) {
  auto heard = chosen_engine(d.services).transcribe(dictation_request(d, steps, audio));
  if (!heard) return std::unexpected(failed_run(d, std::move(heard).error()));
  Transcript out;
  out.text = std::move(heard->text);
  out.detected_language = std::move(heard->detected_language);
  out.voiced_seconds = heard->voiced_seconds;
  out.whisper_ms = heard->engine_ms;
  out.details = std::move(heard->details);
  return out;
}

}  // namespace tindlewick::dictation
