/*
 * Turns recorded samples into text with a Whisper engine, either for a dictation or for the
 * settings' mic test. A dictation settles the model first (switching away from an English-only one
 * if the language demands it), then borrows an engine from the cache, loads one if the loan came
 * empty, decodes, and gives the engine back only after success. That order matters, because a
 * model switch invalidates the cache and changes the path that a load would use. The mic test is a
 * shorter route with its own borrow and return calls. Exceptions from loading or decoding end as
 * failure values on both routes.
 */
#include "whisper/speech_engine.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/logging.h"
#include "core/unicode_text.h"
#include "whisper/engine_borrow.h"
#include "whisper/engine_cache.h"
#include "whisper/gpu_sentinel.h"

namespace tindlewick::whisper {
namespace {

// The dictation's engine lines keep the target the pipeline has always logged
// under, which log filters name.
TW_LOGGER("tindlewick_lib::hotkeys");

using engine::Transcription;
using Kind = SpeechFailure::Kind;

// Serves as both the error's text and the failure's message when a mic test throws.
constexpr const char* kMicTestCrash =
    "Transcription crashed during the mic test. Please try again — if it keeps happening, restart Tindlewick "
    "or "
    "disable GPU acceleration in Settings.";

// The settings a transcription reads, copied under the settings lock.
struct WhisperSettings {
  bool use_gpu = true;
  WhisperModelType selected_model = WhisperModelType::TinyEn;
};

// The facts about the model file and the engine that go into the completion
// details and a crash report.
struct EngineFacts {
  std::string model_path;
  // Empty when the file's size could not be read; the details then say "unknown".
  std::optional<std::uint64_t> model_bytes;
  bool network_path = false;
  bool gpu_auto_disabled = false;
  // Also true for an engine adopted after waiting for a preload, since this run did not load it.
  bool engine_was_cached = false;
  std::string system_info;
};

// What the engine job gives back.
struct JobResult {
  // Starts as an error so that a job cut short by a throw can never pass for a transcription. The
  // empty text goes nowhere, because callers look at `panic` first and without a panic a load
  // error or the decode result has replaced it.
  Result<Transcription> outcome = std::unexpected(TindlewickError::whisper(""));
  std::optional<std::string> panic;
};

SpeechFailure failure(Kind kind, TindlewickError error, std::string message = {}) {
  return SpeechFailure{kind, std::move(error), std::move(message)};
}

// A request may come without a step reporter; the step is then dropped silently.
void report(const SpeechRequest& request, const std::string& step, const std::string& status,
            const std::string& details) {
  if (request.report_step) request.report_step(step, status, details);
}

// Keeps the folder part out of the step details: "/data/models/ggml-base.bin" gives
// "ggml-base.bin". An empty path, or one ending in a separator, has no file name and gives
// "unknown".
std::string model_file_name(const std::string& path) {
  const auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? "unknown" : name;
}

// Builds the whole report before the task starts, so the task owns its report and token and needs
// nothing of the request, settings or facts, which may be gone by then. Only the uploader is
// captured by reference; it must outlive the task.
void send_crash_report(WhisperSpeechServices& s, const SpeechRequest& request,
                       const WhisperSettings& settings, const EngineFacts& facts, std::string error_type,
                       std::string message) {
  crash_reporter::CrashContext context;
  context.model_name = facts.model_path;
  context.audio_duration_s = request.recording_seconds;
  context.pipeline_step = "transcription";
  context.use_gpu = settings.use_gpu;
  context.sample_count = request.samples.size();
  context.system_info = facts.system_info;
  context.model_file_size_bytes = facts.model_bytes;
  context.is_network_path = facts.network_path;
  context.engine_was_cached = facts.engine_was_cached;
  context.gpu_auto_disabled = facts.gpu_auto_disabled;
  crash_reporter::CrashReport report;
  report.app_version = s.app_version;
  report.os_info = crash_reporter::collect_os_info();
  report.gpu_enabled = settings.use_gpu;
  report.error_type = std::move(error_type);
  report.error_message = std::move(message);
  report.context_json = crash_reporter::context_json_text(context);
  // Detached: the run neither waits for the upload nor learns its outcome.
  s.tasks.spawn([&uploader = s.crash_reports, report = std::move(report), token = request.user_token] {
    uploader.upload_crash_report(report, token);
  });
}

// The engine's work: load when nothing was borrowed, transcribe. Runs on the
// caller's worker (it is the blocking part of the run); whatever the engine
// throws becomes the panic result.
JobResult run_engine_job(WhisperSpeechServices& s, const SpeechRequest& request,
                         const WhisperSettings& settings, const std::string& model_path, EngineLoan& loan) {
  JobResult job;
  try {
    // Constructed before the load and the decode so that it spans both, and inside the try so that
    // unwinding destroys it before a handler runs.
    engine::GpuSentinelBracket sentinel(s.models.engines.gpu_sentinel, settings.use_gpu);
    if (loan.has_engine()) {
      log().info("[Whisper] Using cached engine (skipping model load)");
    } else {
      log().info("[Whisper] Creating engine (loading model)...");
      const auto loading = s.clock.now();
      auto loaded = s.models.engines.load_engine(std::filesystem::path(model_path), settings.use_gpu);
      if (!loaded) {
        // The loan stays empty here, and the caller handles a failed load exactly like a decode
        // that returned an error.
        job.outcome = std::unexpected(std::move(loaded).error());
        return job;
      }
      // From here on the loan owns the fresh engine, so the decode and the later return to the
      // cache treat loaded and borrowed engines alike.
      loan.fill(std::move(*loaded));
      const auto load_ms = elapsed_ms(s.clock, loading);
      log().info("[Whisper] Model loaded in {}ms (backend={})", load_ms, loan.engine().backend());
      // Logged under a new session id of its own, not through the request's step reporter.
      s.steps.log(s.steps.new_session_id(), "whisper_model_loaded", "completed",
                  fmt::format("{}ms, backend={}, model={}", load_ms, loan.engine().backend(),
                              model_file_name(model_path)));
    }
    log().info("[Whisper] Starting transcription of {} samples (vocab={} terms)...", request.samples.size(),
               request.vocabulary.size());
    const auto decoding = s.clock.now();
    // A decode error is passed on unlogged; the dictation logs and reports it.
    job.outcome = s.decode(loan.engine(), request.samples, request.vocabulary, request.language);
    if (job.outcome) log().info("[Whisper] Transcription finished in {}ms", elapsed_ms(s.clock, decoding));
  } catch (const std::exception& e) {
    job.panic = e.what();
  } catch (...) {
    job.panic = "Unknown panic in whisper transcription";
  }
  return job;
}

// Takes the engine out of the cache, waiting for a preload that is under way
// instead of loading a second copy. The loan's generation is the one seen.
EngineLoan check_out_engine(WhisperSpeechServices& s) {
  auto& engines = s.models.engines;
  // The cache is tried before the preload flag is read, so a ready engine is taken without any
  // waiting.
  auto loan = engines.cache.take();
  if (loan.has_engine() || !engines.preload_in_flight.load(std::memory_order_acquire)) return loan;

  log().info("[Pipeline] Engine preload in flight — waiting for it instead of cold-loading");
  const auto waiting = s.clock.now();
  // Ends on the first of three events: an engine was taken, the preload is no longer in flight, or
  // the wait limit has passed. The last two leave the loan empty.
  while (!loan.has_engine() && engines.preload_in_flight.load(std::memory_order_acquire) &&
         s.clock.now() - waiting < kPreloadWaitLimit) {
    {
      auto dropped = std::move(loan);  // a waiting borrower holds no loan
    }
    s.clock.sleep_for(kPreloadPollInterval);
    loan = engines.cache.take();
  }
  // The preload can finish between the last failed take and the flag check that ended the loop;
  // one more take picks up an engine stored in that gap. If this fails too, the empty loan makes
  // the engine job load the model.
  if (!loan.has_engine()) {
    { auto dropped = std::move(loan); }
    loan = engines.cache.take();
  }
  log().info("[Pipeline] Preload wait finished after {:.1f}s (engine {})",
             std::chrono::duration<double>(s.clock.now() - waiting).count(),
             loan.has_engine() ? "adopted" : "still absent; cold-loading");
  return loan;
}

// English-only model with another language: switch to a downloaded
// multilingual model, or refuse the recording (with the sentence that tells
// the user why).
std::expected<void, SpeechFailure> apply_english_only_rule(WhisperSpeechServices& s,
                                                           const SpeechRequest& request,
                                                           const WhisperSettings& settings,
                                                           std::string& model_path) {
  const auto& language = request.language;
  const auto& active = models::catalogue_entry(settings.selected_model);
  // The comparison is exact: any string other than "en" counts as another language. Multilingual
  // models pass with every language.
  if (!active.english_only || language == "en") return {};

  // For example, the English-only base model with language "de" gives way to the multilingual base
  // model if its file is found, else to the found multilingual model of the nearest size class.
  if (auto replacement = models::pick_multilingual_replacement(s.models.folders, settings.selected_model)) {
    const auto to_name = display_name(*replacement);
    log().warn(
        "[Pipeline] Active model {} is English-only but speech language is '{}'; auto-switching to "
        "downloaded multilingual model {}",
        active.display_name, language, to_name);
    report(request, "whisper", "model_lang_mismatch_recovered",
           fmt::format("from={}, to={}, lang={}", active.display_name, to_name, language));
    // This changes the user's selection lastingly, not just for this recording. It also
    // invalidates the cache and starts a preload, which the later checkout can wait for. The
    // caller's `settings` copy still names the old model afterwards, so only its `use_gpu` may be
    // relied on after this function.
    if (auto switched = models::set_whisper_model(s.models, *replacement); !switched)
      return std::unexpected(failure(Kind::Unreported, std::move(switched).error()));
    // The path must be read again because the switch stored a new one. It can be absent if another
    // thread cleared it in the meantime, and the run then fails instead of using the old file.
    auto switched = s.state.whisper_model_path.get();
    if (!switched) return std::unexpected(failure(Kind::Unreported, TindlewickError::model_not_loaded()));
    model_path = std::move(*switched);
    return {};
  }

  log().error(
      "[Pipeline] Active model {} is English-only but speech language is '{}' and no multilingual model "
      "is downloaded — refusing to emit English for non-English audio",
      active.display_name, language);
  report(request, "whisper", "model_lang_mismatch_blocked",
         fmt::format("model={}, lang={}", active.display_name, language));
  // Carries two texts: a terse error, and a sentence telling the user which model and language
  // clash and what to download.
  return std::unexpected(
      failure(Kind::Refused,
              TindlewickError::whisper(fmt::format("English-only model {} cannot transcribe language '{}'",
                                                   active.display_name, language)),
              fmt::format("Speech language is set to '{}', but the active model ({}) only supports English. "
                          "Download a multilingual model in Settings → Models to dictate in {}.",
                          language, active.display_name, language)));
}

void reset_gpu_crash_count(WhisperSpeechServices& s, const WhisperSettings& settings,
                           const std::string& text) {
  // Only a GPU run that produced visible text clears the count. Output that is empty or all white
  // space, such as " \n", leaves it as it was, as does any run without the GPU.
  if (!settings.use_gpu || trim_unicode_space(text).empty()) return;
  // Test and reset happen in one access to the settings, and the result tells whether anything
  // changed. Settings are thus saved only when a nonzero count was cleared, not after every
  // dictation. A failed save costs only a warning; the transcription still succeeds.
  const bool changed = s.state.app_settings.with([](settings::AppSettings& a) {
    if (a.gpu_crash_count == 0) return false;
    a.gpu_crash_count = 0;
    return true;
  });
  if (!changed) return;
  if (auto saved = s.save_settings(); !saved)
    log().warn("[GPU Recovery] Failed to persist crash-count reset: {}", saved.error().to_string());
}

// Copies both values in a single access, so they belong to the same state of the settings.
WhisperSettings read_settings(const WhisperSpeechServices& s) {
  return s.state.app_settings.with([](const settings::AppSettings& a) {
    return WhisperSettings{a.use_gpu, a.selected_model};
  });
}

}  // namespace

// The returned function keeps a reference to the truncation log, which must outlive it.
Decode engine_decode(engine::VocabTruncationLog& truncation_log) {
  return [&truncation_log](const engine::WhisperEngine& engine, std::span<const float> samples,
                           const std::vector<std::string>& vocabulary, const std::string& language) {
    return engine.transcribe_inner(samples, vocabulary, language, truncation_log);
  };
}

SpeechResult WhisperSpeechEngine::transcribe(const SpeechRequest& request) {
  if (request.purpose == SpeechPurpose::MicTest) return transcribe_mic_test(request);
  return transcribe_dictation(request);
}

SpeechResult WhisperSpeechEngine::transcribe_dictation(const SpeechRequest& request) {
  auto& s = services_;
  // Path and settings are copied once for the run; later changes by other threads do not reach it,
  // apart from the path being replaced when the language rule switches models.
  auto model_path_held = s.state.whisper_model_path.get();
  const WhisperSettings settings = read_settings(s);
  if (!model_path_held) {
    log().error("[Pipeline] No model loaded!");
    return std::unexpected(failure(Kind::NotStarted, TindlewickError::model_not_loaded()));
  }
  std::string model_path = std::move(*model_path_held);
  log().info("[Pipeline] Model path: {}, use_gpu: {}", model_path, settings.use_gpu);
  if (auto ruled = apply_english_only_rule(s, request, settings, model_path); !ruled)
    return std::unexpected(std::move(ruled).error());

  // Gathered after the language rule, so that the facts describe the file really used.
  EngineFacts facts;
  facts.model_path = model_path;
  std::error_code size_error;
  // The error-code overload does not throw; a missing or unreadable file merely leaves the size
  // unknown and lets the load report the trouble.
  const auto size = std::filesystem::file_size(std::filesystem::path(model_path), size_error);
  if (!size_error) facts.model_bytes = size;
  facts.network_path = crash_reporter::is_network_path(model_path);
  facts.gpu_auto_disabled = s.state.gpu_auto_disabled.load(std::memory_order_acquire);

  EngineLoan loan = check_out_engine(s);
  // Must be read before the job runs, because a load fills the loan and it would then look cached.
  facts.engine_was_cached = loan.has_engine();
  facts.system_info = crash_reporter::collect_system_info();
  SpeechText out;
  // Reaches the caller only with a successful result. A part of it may read "gpu=true,
  // model=ggml-base.bin, samples=16000, model_bytes=unknown".
  out.details.push_back(
      fmt::format("engine=whisper, gpu={}, model={}, samples={}, model_bytes={}, network_path={}, cached={}, "
                  "gpu_auto_disabled={}",
                  settings.use_gpu, model_file_name(model_path), request.samples.size(),
                  facts.model_bytes ? std::to_string(*facts.model_bytes) : std::string("unknown"),
                  facts.network_path, facts.engine_was_cached, facts.gpu_auto_disabled));

  // The clock starts after the checkout, so the reported time covers load and decode but not a
  // wait for a preload.
  const auto whisper_start = s.clock.now();
  JobResult job = run_engine_job(s, request, settings, model_path, loan);

  if (job.panic) {
    const std::string& message = *job.panic;
    {
      auto dropped = std::move(loan);  // an engine that threw is never cached again
    }
    log().error("[Pipeline] PANIC caught in transcription: {}", message);
    report(request, "whisper", "error", fmt::format("PANIC: {}", message));
    send_crash_report(s, request, settings, facts, "panic", message);
    return std::unexpected(
        failure(Kind::Crashed, TindlewickError::whisper(fmt::format("Panic: {}", message)), message));
  }
  if (!job.outcome) {
    {
      auto dropped = std::move(loan);  // after an error the next run loads afresh
    }
    // Taken before the error is moved into the returned failure, since the log, the step and the
    // crash report all need the text.
    const std::string text = job.outcome.error().to_string();
    log().error("[Pipeline] Whisper error (non-panic): {}", text);
    report(request, "whisper", "error", fmt::format("non-panic: {}", text));
    send_crash_report(s, request, settings, facts, "whisper_error", text);
    return std::unexpected(failure(Kind::Unreported, std::move(job.outcome).error()));
  }

  Transcription output = std::move(*job.outcome);
  reset_gpu_crash_count(s, settings, output.text);
  // If the cache was invalidated while the engine was out, for instance by a model change, the
  // engine is not kept. The text it produced is still returned.
  if (s.models.engines.cache.give_back(std::move(loan), WhenSlotTaken::Replace) == StoreOutcome::Stale)
    log().info("[Pipeline] Engine cache invalidated mid-transcription; dropping stale engine");
  out.engine_ms = elapsed_ms(s.clock, whisper_start);
  log().info("[Pipeline Timing] whisper: {}ms", out.engine_ms);
  log().info("[Pipeline] Step 4 done: whisper total {}ms", out.engine_ms);

  out.text = std::move(output.text);
  out.detected_language = std::move(output.detected_language);
  out.voiced_seconds = output.speech_seconds;
  return out;
}

// Borrow, one decode, give back. A throw leaves the GPU sentinel in place for
// the start-up recovery.
SpeechResult WhisperSpeechEngine::transcribe_mic_test(const SpeechRequest& request) {
  // Unlike a dictation, this route applies no English-only rule, reports no steps, sends no crash
  // report and leaves the GPU crash count alone.
  auto& s = services_;
  auto& engines = s.models.engines;
  if (!s.state.whisper_model_path.get())
    return std::unexpected(failure(Kind::NotStarted, TindlewickError::model_not_loaded()));
  const bool use_gpu = read_settings(s).use_gpu;
  // Decided once, so that the write and each later clear agree even if the settings change during
  // the test.
  const bool on_gpu = engines.gpu_sentinel.guards(use_gpu);
  try {
    // Written before the checkout so that both it and the decode are covered; each ordinary return
    // below clears it again.
    if (on_gpu) engines.gpu_sentinel.write();
    auto loan = models::checkout_engine(engines);
    if (!loan) {
      if (on_gpu) engines.gpu_sentinel.clear();
      return std::unexpected(failure(Kind::Unreported, std::move(loan).error()));
    }
    auto output = s.decode(loan->engine(), request.samples, request.vocabulary, request.language);
    // Runs before the output is examined, so an engine whose decode returned an error still goes
    // back through `return_engine` and the sentinel is cleared. A dictation drops its engine in
    // that case.
    models::return_engine(engines, std::move(*loan));
    if (on_gpu) engines.gpu_sentinel.clear();
    if (!output) return std::unexpected(failure(Kind::Unreported, std::move(output).error()));
    SpeechText out;
    out.text = std::move(output->text);
    out.detected_language = std::move(output->detected_language);
    out.voiced_seconds = output->speech_seconds;
    return out;
  } catch (...) {
    // The loan was local to the try block and is already destroyed, so an engine that threw during
    // the decode never reaches `return_engine`. The exception's own text is not kept; the user
    // gets the fixed sentence.
    log().error("[Mic Test] PANIC caught in test transcription (use_gpu={})", use_gpu);
    return std::unexpected(failure(Kind::Crashed, TindlewickError::whisper(kMicTestCrash), kMicTestCrash));
  }
}

}  // namespace tindlewick::whisper
