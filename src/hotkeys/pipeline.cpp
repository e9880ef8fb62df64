/*
 * Carries one dictation from the stop press to delivered text: it ends the capture, trims and
 * resamples the audio, has it transcribed, applies the text steps and passes the result on for
 * rewriting and delivery. The stages run strictly in order and share one RunContext, which
 * collects audio, timings, flags and the result as they go. Progress is announced through events
 * and the recording state. An empty capture or a failed stage leaves early, and what was gathered
 * so far stays in the run.
 */
#include <fmt/format.h>

#include <cmath>

#include "audio/resample.h"
#include "core/logging.h"
#include "core/text_metrics.h"
#include "core/unicode_text.h"
#include "hotkeys/pipeline_run.h"
#include "hotkeys/replacements.h"
#include "voice_commands/send_command.h"
#include "whisper/speech_gate.h"

namespace tindlewick::hotkeys {

spdlog::logger& hotkeys_log() {
  // The reference is looked up on the first call and reused afterwards.
  static auto& logger = logging::logger("tindlewick_lib::hotkeys");
  return logger;
}

std::uint64_t elapsed_ms(const Clock& clock, std::chrono::steady_clock::time_point since) {
  const auto elapsed = clock.now() - since;
  // A zero or negative difference gives 0; without this a negative count would wrap to a huge
  // unsigned number. Fractions are cut off, so 1.9 ms counts as 1.
  if (elapsed.count() <= 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

namespace {

// Held as a double because it is compared with fractional lengths and multiplied by the sample
// rate.
constexpr double kCapSeconds = static_cast<double>(kRecordingCap.count());

// Squares are summed in double so that small ones aren't lost against a large running total. For
// the samples 0.6 and 0.8 the mean square is 0.5 and the result about 0.707. The empty case avoids
// dividing by zero.
float root_mean_square(const std::vector<float>& samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * static_cast<double>(s);
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

std::string model_label(const settings::AppSettings& settings) {
  // With this engine the selected_model setting plays no part in the label.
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

}  // namespace

// Errors from stopping, resampling or transcribing go back to the caller. Only a run that passes
// every stage sets the recording state to Idle here; on an early return the state is left as it
// was, so the caller must not take Idle for granted.
Result<void> full_pipeline(Dictation& d, RunContext& run) {
  auto& s = d.services;
  auto& log = hotkeys_log();

  // Stage 1: the stop instant. The capture ends first, so nothing said after
  // the stop press is transcribed, however long live typing takes to finish
  // its last decode.
  run.started = s.clock.now();
  log.info("=== PIPELINE START ===");
  run.identity = telemetry::identity_snapshot(s.state);
  log.info("[Pipeline] Step 1: Stopping recording...");
  auto stopping = s.clock.now();
  auto stopped = s.capture.stop_recording();
  run.timing.stop_recording_ms = elapsed_ms(s.clock, stopping);

  // Stage 2: end live typing and keep what it typed (also when the capture
  // failed to stop, so the session ends with its recording).
  run.live = s.live_typing.stop();
  // Must be worked out before the next line, which moves the stop result away and returns if it is
  // an error. The flag lets the caller tell "nothing was being recorded" from other failures.
  run.nothing_recorded = !stopped && stopped.error() == audio::capture::not_recording();
  auto samples = TW_TRY(std::move(stopped));
  log.info("[Pipeline Timing] stop_recording: {}ms", run.timing.stop_recording_ms);
  log.info("[Pipeline] Step 1 done: got {} raw samples ({:.1f}ms elapsed)", samples.size(),
           std::chrono::duration<double, std::milli>(s.clock.now() - run.started).count());

  // Stage 3: empty capture and length cap.
  if (samples.empty()) {
    // An empty capture counts as a finished run, not an error: it returns success and emits
    // pipeline-aborted in place of pipeline-complete.
    log.warn("[Pipeline] Empty audio buffer, skipping pipeline");
    run.log_step(d, "pipeline", "completed", "empty audio");
    s.events.emit("dictation-silent-capture", nullptr);
    s.events.emit("pipeline-aborted", nullptr);
    return {};
  }
  log.info("[Pipeline] Step 2: Resampling...");
  const auto reading = s.clock.now();
  run.capture_rate = s.state.capture_sample_rate.get();
  run.timing.buffer_clone_ms = elapsed_ms(s.clock, reading);
  // Treats the samples as one channel: 144000 samples at 48000 Hz are 3 seconds. An unknown rate
  // of 0 gives length 0 and also switches off the cap check below.
  run.raw_seconds = run.capture_rate == 0 ? 0.0 : static_cast<double>(samples.size()) / run.capture_rate;
  log.info("[Pipeline Timing] buffer_clone (sample_rate read): {}ms", run.timing.buffer_clone_ms);
  log.info("[Pipeline] Audio: {} samples at {}Hz = {:.2f}s", samples.size(), run.capture_rate,
           run.raw_seconds);
  if (run.capture_rate != 0 && run.raw_seconds > kCapSeconds) {
    log.warn("[Pipeline] Recording over the cap ({:.0f}s > {:.0f}s) — transcribing the first {:.0f}s",
             run.raw_seconds, kCapSeconds, kCapSeconds);
    run.log_step(d, "pipeline", "completed",
                 fmt::format("recording over cap, truncated: {:.0f}s", run.raw_seconds));
    // The cap in samples is rate times seconds, at the capture rate because resampling comes
    // later. raw_seconds isn't recomputed, so the result and logs still report the uncut length,
    // while audio_seconds below measures what is left.
    const auto cap = static_cast<std::size_t>(static_cast<double>(run.capture_rate) * kCapSeconds);
    // The size check matters because resize would pad a shorter buffer with zeros.
    if (samples.size() >= cap) samples.resize(cap);
    s.events.emit("dictation-too-long", nullptr);
  }

  // Stage 4: resample and measure.
  const auto resampling = s.clock.now();
  run.samples_16k = TW_TRY(audio::resample::resample_to_16khz_mono(samples, run.capture_rate));
  run.timing.resample_ms = elapsed_ms(s.clock, resampling);
  samples = {};
  log.info("[Pipeline Timing] resample: {}ms", run.timing.resample_ms);
  log.info("[Pipeline] Step 2 done: resampled to {} samples in {}ms", run.samples_16k.size(),
           run.timing.resample_ms);
  // Taken from the resampled buffer, so it reflects any cut: 48000 samples are 3 seconds.
  run.audio_seconds = static_cast<double>(run.samples_16k.size()) / 16000.0;
  run.rms = root_mean_square(run.samples_16k);
  // Doesn't stop the run here; it later decides whether an empty result is reported as silence or
  // as no words.
  run.speech_detected =
      whisper::speech_gate::holds_speech(whisper::speech_gate::SpeechStats::analyze(run.samples_16k));

  // Stage 5: capture stall. Taking the start instant also disarms the cap.
  if (const auto started_at = s.state.recording_started_at.take()) {
    // Runs up to this moment, so it also includes the time spent stopping and resampling.
    const double press_seconds = std::chrono::duration<double>(s.clock.now() - *started_at).count();
    // All three conditions must hold. A press of 8 s with 3 s of audio is a stall, since 8 is more
    // than twice 3; with 4.5 s of audio it isn't, since twice that is 9. Very short presses and
    // recordings of 5 s or more are never flagged.
    run.capture_stalled =
        press_seconds > 2.0 && run.audio_seconds < 5.0 && press_seconds > 2.0 * run.audio_seconds;
    if (run.capture_stalled) {
      s.events.emit("dictation-capture-stalled", capture_stalled_payload(run.audio_seconds, press_seconds));
      log.info("[Pipeline] Capture stall detected: press={:.2f}s, audio={:.2f}s", press_seconds,
               run.audio_seconds);
    }
  }

  // Stage 6: transcription.
  log.info("[Pipeline] Step 3: Emitting transcribing event...");
  // Set before the event goes out, so a listener that reads the state finds it already changed.
  s.state.set_recording_state(state::RecordingState::Transcribing);
  s.events.emit("transcribing", nullptr);
  s.pill.ensure_pill_on_top();
  log.info("[Pipeline] Step 4: Loading model and transcribing...");
  // The stage hands its text back in run.transcript, which is moved out just below.
  TW_TRY(transcription_stage(d, run));

  // Stage 7: text steps.
  std::string text = std::move(run.transcript);
  // The final decode found nothing where live typing heard words: keep
  // those. (A text the dictionary turns into nothing is left empty, so the
  // live-typed words are removed.)
  if (trim_unicode_space(text).empty() && run.live && run.live->injected &&
      !run.live->injected_text.empty()) {
    // Adopted before the later text steps, so replacement rules and the send command apply to it
    // just as to a final transcript.
    log.warn(
        "[Pipeline] Final transcript empty but live typing already injected text; adopting the live "
        "hypothesis as final");
    run.log_step(d, "whisper", "live_fallback", "final empty, kept live hypothesis");
    text = run.live->injected_text;
  }
  const auto rules = s.state.app_settings.with([](const settings::AppSettings& a) { return a.replacements; });
  if (!rules.empty()) {
    const auto replacing = s.clock.now();
    std::string replaced = apply_replacements(text, rules);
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
    // Runs after the replacements, so it sees the text as the rules left it. Without a command the
    // text stays unchanged.
    if (auto stripped = voice_commands::strip_send_command(text)) {
      run.send_requested = true;
      text = std::move(*stripped);
    }
  }
  // Stops before rewriting and delivery, so it is shorter than total_ms, which covers those as
  // well.
  const std::uint64_t duration_ms = elapsed_ms(s.clock, run.started);
  run.word_count = text_metrics::count_words(text);
  // A stall has already sent its own event, and a dictation holding only the send command is a
  // valid request, so neither is reported as empty. The run continues in any case, and the events
  // below are sent even with no words.
  if (run.word_count == 0 && !run.capture_stalled && !run.send_requested) {
    s.events.emit("dictation-empty-result",
                  empty_result_payload(run.audio_seconds, run.speech_detected, run.rms));
    log.info("[Pipeline] Empty result emitted: kind={}, audio_seconds={:.2f}, rms={:.4f}",
             run.speech_detected ? "no_words" : "silence", run.audio_seconds, run.rms);
  }
  log.info("[Pipeline] Step 5: Emitting transcription result...");
  run.result = TranscriptionResult{};
  // Copied, not moved, because the delivery stage still needs the text.
  run.result.text = text;
  run.result.duration_ms = duration_ms;
  run.result.audio_duration_s = run.raw_seconds;
  run.result.voiced_duration_s = run.voiced_seconds;
  run.result.word_count = run.word_count;
  run.result.model = s.state.app_settings.with([](const settings::AppSettings& a) { return model_label(a); });
  // Sent before the rewrite stage, so listeners get the transcript without waiting for it. Whether
  // it was delivered isn't known yet.
  s.events.emit("transcription-complete", to_json(run.result));

  // Stage 8: rewrite and delivery.
  const bool delivered = rewrite_and_delivery_stage(d, run, text);

  // Stage 9: completion.
  s.state.set_recording_state(state::RecordingState::Idle);
  // Known only now, so the result goes out a second time with this field filled in.
  run.result.delivered = delivered;
  s.events.emit("pipeline-complete", to_json(run.result));
  s.pill.ensure_pill_on_top();
  // Must be set before the summary and the pipeline-timing event, which both carry it.
  run.timing.total_ms = elapsed_ms(s.clock, run.started);
  const auto& t = run.timing;
  log.info(
      "[Pipeline Timing] Summary: stop_recording={}ms, buffer_clone={}ms, resample={}ms, whisper={}ms, "
      "post_processing={}ms, auto_paste={}ms, total={}ms",
      t.stop_recording_ms, t.buffer_clone_ms, t.resample_ms, t.whisper_ms, t.post_processing_ms,
      t.auto_paste_ms, t.total_ms);
  s.events.emit("pipeline-timing", to_json(run.timing));
  std::string details = fmt::format("{}ms, {:.1f}s audio", t.total_ms, run.raw_seconds);
  // Notes collected during the run follow the fixed part: 1840 ms, 6.3 s and one note "x" give
  // "1840ms, 6.3s audio, x".
  if (!run.completion_details.empty()) details += ", " + join(run.completion_details, ", ");
  run.log_step(d, "pipeline", "completed", details);
  log.info("=== PIPELINE COMPLETE: {} words in {}ms (audio: {:.1f}s) ===", run.word_count, duration_ms,
           run.raw_seconds);
  return {};
}

}  // namespace tindlewick::hotkeys
