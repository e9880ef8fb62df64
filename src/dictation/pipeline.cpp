/*
 * Carries one dictation from the stop press to the delivered text. full_pipeline runs the stages
 * in order: prepare_audio caps, resamples and measures the capture, the engine transcribes it,
 * text_stage settles the wording, then the rewrite and delivery follow. Each stage's result is a
 * local value passed to the next, while progress goes out through session state, events and logs.
 * A run may end early without an error when nothing was captured; other early ends return a
 * RunError that says whether the user must still be told.
 */
#include <fmt/format.h>

#include <cmath>

#include "audio/resample.h"
#include "core/logging.h"
#include "core/text_metrics.h"
#include "core/unicode_text.h"
#include "dictation/pipeline_run.h"
#include "dictation/replacements.h"
#include "voice_commands/send_command.h"
#include "whisper/speech_gate.h"

namespace tindlewick::dictation {

namespace {

// Sums in double, so that long recordings do not lose small squares to float rounding. {0.5, -0.5}
// gives sqrt(0.5 / 2) = 0.5; an empty vector gives 0 instead of dividing by zero.
float root_mean_square(const std::vector<float>& samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

// Parakeet has one fixed label; `selected_model` names a Whisper model and is ignored for it.
std::string model_label(const settings::AppSettings& settings) {
  if (settings.asr_engine == AsrEngineKind::Parakeet) return kParakeetModelLabel;
  return std::string(display_name(settings.selected_model));
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Stages 3 to 5: the empty capture (none: the run ends), the length cap,
// resampling and measures, the capture stall. Fills the timing's
// buffer_clone_ms and resample_ms.
RunResult<std::optional<PreparedAudio>> prepare_audio(Dictation& d, const RunSteps& steps,
                                                      Recording& recording, PipelineTiming& timing) {
  auto& s = d.services;
  auto& log = dictation_log();

  // Stage 3: empty capture and length cap.
  if (recording.samples.empty()) {
    log.warn("[Pipeline] Empty audio buffer, skipping pipeline");
    steps.log(d, "pipeline", "completed", "empty audio");
    s.events.emit("dictation-silent-capture", nullptr);
    // The run ends here as a success with no value, so the session must be put back before
    // returning; full_pipeline does nothing more for it.
    s.session.aborted();
    return std::nullopt;
  }
  PreparedAudio audio;
  auto& samples = recording.samples;
  log.info("[Pipeline] Step 2: Resampling...");
  const auto reading = s.clock.now();
  const std::uint32_t rate = recording.sample_rate;
  // Covers only the read of the sample rate, so it stays near zero; no buffer is copied here.
  timing.buffer_clone_ms = elapsed_ms(s.clock, reading);
  // Taken before the cut below, so the reported length is that of the whole recording. A zero rate
  // gives 0 seconds, which also keeps the cap from applying.
  audio.raw_seconds = rate == 0 ? 0.0 : static_cast<double>(samples.size()) / rate;
  log.info("[Pipeline Timing] buffer_clone (sample_rate read): {}ms", timing.buffer_clone_ms);
  log.info("[Pipeline] Audio: {} samples at {}Hz = {:.2f}s", samples.size(), rate, audio.raw_seconds);
  const auto cap_seconds = static_cast<double>(s.limits.recording_cap.count());
  if (rate != 0 && audio.raw_seconds > cap_seconds) {
    log.warn("[Pipeline] Recording over the cap ({:.0f}s > {:.0f}s) — transcribing the first {:.0f}s",
             audio.raw_seconds, cap_seconds, cap_seconds);
    steps.log(d, "pipeline", "completed",
              fmt::format("recording over cap, truncated: {:.0f}s", audio.raw_seconds));
    // Seconds turned into a sample count: at 48000 Hz a cap of 600 s keeps the first 28,800,000
    // samples.
    const auto cap = static_cast<std::size_t>(static_cast<double>(rate) * cap_seconds);
    // The guard keeps resize from ever lengthening the buffer with silence.
    if (samples.size() >= cap) samples.resize(cap);
    s.events.emit("dictation-too-long", nullptr);
  }

  // Stage 4: resample and measure.
  const auto resampling = s.clock.now();
  // A resampling error leaves here as a RunError with the default notice, Due, so the entry
  // reports it.
  audio.samples_16k = TW_TRY(audio::resample::resample_to_16khz_mono(samples, rate, s.clock));
  timing.resample_ms = elapsed_ms(s.clock, resampling);
  samples = {};
  log.info("[Pipeline Timing] resample: {}ms", timing.resample_ms);
  log.info("[Pipeline] Step 2 done: resampled to {} samples in {}ms", audio.samples_16k.size(),
           timing.resample_ms);
  // Length after the cap and at the new rate: 48000 samples are 3.0 s. Later stages judge the
  // audio by this, not by `raw_seconds`.
  audio.audio_seconds = static_cast<double>(audio.samples_16k.size()) / 16000.0;
  audio.rms = root_mean_square(audio.samples_16k);
  // Does not stop the run here; in this file it only decides whether an empty result is called
  // "no_words" or "silence".
  audio.speech_detected =
      whisper::speech_gate::holds_speech(whisper::speech_gate::SpeechStats::analyze(audio.samples_16k));

  // Stage 5: capture stall, against the instant the recording started.
  if (const auto started_at = recording.started_at) {
    // Runs up to this line, so the time spent stopping and resampling counts as well.
    const double press_seconds = std::chrono::duration<double>(s.clock.now() - *started_at).count();
    // All three must hold: a press long enough to judge, little audio, and less than half the
    // press captured. 10 s pressed with 3 s of audio is a stall (10 > 6); 3 s with 1.8 s is not (3
    // < 3.6). Recordings without a start instant are never judged.
    audio.capture_stalled =
        press_seconds > 2.0 && audio.audio_seconds < 5.0 && press_seconds > 2.0 * audio.audio_seconds;
    if (audio.capture_stalled) {
      s.events.emit("dictation-capture-stalled", capture_stalled_payload(audio.audio_seconds, press_seconds));
      log.info("[Pipeline] Capture stall detected: press={:.2f}s, audio={:.2f}s", press_seconds,
               audio.audio_seconds);
    }
  }
  return std::optional<PreparedAudio>(std::move(audio));
}

// Stage 7: live fallback, replacements, the send command, the word count
// and the empty-result notice.
FinalText text_stage(Dictation& d, const RunSteps& steps, const PreparedAudio& audio, std::string text,
                     const std::optional<live::LiveResult>& live) {
  auto& s = d.services;
  auto& log = dictation_log();
  FinalText out;
  // The final decode found nothing where live typing heard words: keep
  // those. (A text the dictionary turns into nothing is left empty, so the
  // live-typed words are removed.)
  if (trim_unicode_space(text).empty() && live && live->injected && !live->injected_text.empty()) {
    log.warn(
        "[Pipeline] Final transcript empty but live typing already injected text; adopting the live "
        "hypothesis as final");
    steps.log(d, "whisper", "live_fallback", "final empty, kept live hypothesis");
    // Adopted before the replacements, so the live words pass through the same rules and send
    // command check as a final transcript.
    text = live->injected_text;
  }
  const auto rules = s.state.app_settings.with([](const settings::AppSettings& a) { return a.replacements; });
  if (!rules.empty()) {
    const auto replacing = s.clock.now();
    std::string replaced = apply_replacements(text, rules);
    // Not a count of matches: any change at all logs the full number of rules, and an unchanged
    // text logs 0.
    const std::size_t applied = replaced == text ? 0 : rules.size();
    // The dictated text stays out of info-level logs: it may hold anything
    // the user said.
    log.info("[Pipeline] Step 4b: Applied {} replacement rules in {}ms", applied,
             elapsed_ms(s.clock, replacing));
    log.debug("[Pipeline] Step 4b: \"{}\" → \"{}\"", text, replaced);
    text = std::move(replaced);
  }
  const bool voice_commands =
      s.state.app_settings.with([](const settings::AppSettings& a) { return a.voice_commands; });
  if (voice_commands) {
    // Runs after the replacements, so it sees the user's corrected wording, and before the count,
    // so the command is not counted as dictated words.
    if (auto stripped = voice_commands::strip_send_command(text)) {
      out.send_requested = true;
      text = std::move(*stripped);
    }
  }
  out.word_count = text_metrics::count_words(text);
  // Silent in two cases: a stall has already been announced by prepare_audio, and a dictation that
  // was only the send command is a valid request with no words.
  if (out.word_count == 0 && !audio.capture_stalled && !out.send_requested) {
    s.events.emit("dictation-empty-result",
                  empty_result_payload(audio.audio_seconds, audio.speech_detected, audio.rms));
    log.info("[Pipeline] Empty result emitted: kind={}, audio_seconds={:.2f}, rms={:.4f}",
             audio.speech_detected ? "no_words" : "silence", audio.audio_seconds, audio.rms);
  }
  out.text = std::move(text);
  return out;
}

}  // namespace

// Expects the caller to hold the session's run claim, as full_pipeline_with_telemetry does; it
// neither claims nor releases it. Success also covers the empty capture.
RunResult<void> full_pipeline(Dictation& d, const RunSteps& steps) {
  auto& s = d.services;
  auto& log = dictation_log();
  PipelineTiming timing;

  // Stage 1: the stop instant. The capture ends first, so nothing said after
  // the stop press is transcribed, however long live typing takes to finish
  // its last decode.
  const auto started = s.clock.now();
  log.info("=== PIPELINE START ===");
  log.info("[Pipeline] Step 1: Stopping recording...");
  const auto stopping = s.clock.now();
  auto stopped = s.session.end_recording(s.capture);
  timing.stop_recording_ms = elapsed_ms(s.clock, stopping);

  // Stage 2: end live typing and keep what it typed (also when the capture
  // failed to stop, so the session ends with its recording).
  const std::optional<live::LiveResult> live = s.live_typing.stop();
  // Checked only now, so that live typing has been ended on both paths.
  if (!stopped) {
    // A stop that found nothing recording lost nothing: nobody is told.
    const bool nothing_recorded = stopped.error() == audio::capture::not_recording();
    return std::unexpected(
        RunError(std::move(stopped).error(), nothing_recorded ? Notice::NotDue : Notice::Due));
  }
  Recording recording = std::move(*stopped);
  log.info("[Pipeline Timing] stop_recording: {}ms", timing.stop_recording_ms);
  log.info("[Pipeline] Step 1 done: got {} raw samples ({:.1f}ms elapsed)", recording.samples.size(),
           elapsed_ms_exact(s.clock, started));

  // Stages 3 to 5.
  auto prepared = TW_TRY(prepare_audio(d, steps, recording, timing));
  if (!prepared) return {};
  const PreparedAudio& audio = *prepared;

  // Stage 6: transcription.
  log.info("[Pipeline] Step 3: Emitting transcribing event...");
  // Entered only with audio in hand, so an empty capture never shows as transcribing.
  s.session.transcribing();
  s.pill.ensure_pill_on_top();
  log.info("[Pipeline] Step 4: Loading model and transcribing...");
  Transcript transcript = TW_TRY(transcription_stage(d, steps, audio));
  timing.whisper_ms = transcript.whisper_ms;

  // Stage 7: text steps.
  FinalText final_text = text_stage(d, steps, audio, std::move(transcript.text), live);
  // Taken before rewrite and delivery, unlike `total_ms`: with text ready at 900 ms and pasted at
  // 2100 ms, the result says 900 and the timing 2100.
  const std::uint64_t duration_ms = elapsed_ms(s.clock, started);
  log.info("[Pipeline] Step 5: Emitting transcription result...");
  TranscriptionResult result;
  result.text = final_text.text;
  result.duration_ms = duration_ms;
  result.audio_duration_s = audio.raw_seconds;
  result.voiced_duration_s = transcript.voiced_seconds;
  result.word_count = final_text.word_count;
  result.model = s.state.app_settings.with([](const settings::AppSettings& a) { return model_label(a); });
  // First of two reports of the same record. It goes out before the rewrite, so the rewrite fields
  // are still absent and `delivered` is false.
  s.events.emit("transcription-complete", to_json(result));

  // Stage 8: rewrite and delivery.
  RewriteOutcome rewrite = rewrite_stage(d, steps, audio, transcript, recording.mode, final_text.text);
  timing.post_processing_ms = rewrite.post_processing_ms;
  // `result.text` keeps the dictated wording; the rewrite goes beside it in `processed_text`.
  if (rewrite.reply) {
    const auto& reply = *rewrite.reply;
    result.processed_text = reply.processed_text;
    result.mode = reply.mode;
    result.provider = reply.provider;
    result.llm_model = reply.model;
    result.input_tokens = reply.input_tokens;
    result.output_tokens = reply.output_tokens;
    result.total_tokens = reply.total_tokens;
  }
  // Without an attempt the chosen provider is still named. A failed attempt sets no provider but,
  // by the next line, does record its time.
  if (!rewrite.attempted) result.provider = rewrite.provider;
  if (rewrite.attempted) result.post_processing_ms = rewrite.post_processing_ms;
  const DeliveryOutcome delivery =
      delivery_stage(d, steps, recording.target, live, rewrite.text, final_text.send_requested);
  timing.auto_paste_ms = delivery.auto_paste_ms;

  // Stage 9: completion.
  result.delivered = delivery.delivered;
  // Second report, now with the rewrite and delivery outcome; `delivered` must be set before it.
  s.session.complete(result);
  s.pill.ensure_pill_on_top();
  timing.total_ms = elapsed_ms(s.clock, started);
  const auto& t = timing;
  log.info(
      "[Pipeline Timing] Summary: stop_recording={}ms, buffer_clone={}ms, resample={}ms, whisper={}ms, "
      "post_processing={}ms, auto_paste={}ms, total={}ms",
      t.stop_recording_ms, t.buffer_clone_ms, t.resample_ms, t.whisper_ms, t.post_processing_ms,
      t.auto_paste_ms, t.total_ms);
  s.events.emit("pipeline-timing", to_json(timing));
  // Moved out only here because rewrite_stage still reads the transcript. Its text was already
  // moved into text_stage and must not be read again.
  std::vector<std::string> completion = std::move(transcript.details);
  completion.insert(completion.end(), rewrite.details.begin(), rewrite.details.end());
  completion.insert(completion.end(), delivery.details.begin(), delivery.details.end());
  // Reads like "2100ms, 4.2s audio", followed by the engine, rewrite and delivery details in that
  // order.
  std::string details = fmt::format("{}ms, {:.1f}s audio", t.total_ms, audio.raw_seconds);
  if (!completion.empty()) details += ", " + join(completion, ", ");
  steps.log(d, "pipeline", "completed", details);
  log.info("=== PIPELINE COMPLETE: {} words in {}ms (audio: {:.1f}s) ===", final_text.word_count, duration_ms,
           audio.raw_seconds);
  return {};
}

}  // namespace tindlewick::dictation
