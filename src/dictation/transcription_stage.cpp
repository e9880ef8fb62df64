#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "core/unicode_text.h"
#include "dictation/pipeline_run.h"
#include "whisper/engine_borrow.h"
#include "whisper/engine_cache.h"
#include "whisper/gpu_sentinel.h"

namespace tindlewick::dictation {
namespace {

using whisper::EngineLoan;
using whisper::engine::Transcription;

struct WhisperSettings {
  bool use_gpu = true;
  std::vector<std::string> vocabulary;
  std::string language;
  WhisperModelType selected_model = WhisperModelType::TinyEn;
};

// The facts about the model file and the engine that go into the completion
// details and a crash report.
struct EngineFacts {
  std::string model_path;
  std::optional<std::uint64_t> model_bytes;
  bool network_path = false;
  bool gpu_auto_disabled = false;
  bool engine_was_cached = false;
  std::string system_info;
};

// What the engine job gives back.
struct JobResult {
  Result<Transcription> outcome = std::unexpected(TindlewickError::whisper(""));
  std::optional<std::string> panic;
};

std::string model_file_name(const std::string& path) {
  const auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? "unknown" : name;
}

void send_crash_report(Dictation& d, const RunSteps& steps, const PreparedAudio& audio,
                       const WhisperSettings& settings, const EngineFacts& facts, std::string error_type,
                       std::string message) {
  auto& s = d.services;
  crash_reporter::CrashContext context;
  context.model_name = facts.model_path;
  context.audio_duration_s = audio.raw_seconds;
  context.pipeline_step = "transcription";
  context.use_gpu = settings.use_gpu;
  context.sample_count = audio.samples_16k.size();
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
  s.tasks.spawn([&uploader = s.crash_reports, report = std::move(report), token = steps.identity.user_token] {
    uploader.upload_crash_report(report, token);
  });
}

// The engine's work: load when nothing was borrowed, transcribe. Runs on the
// run's worker (it is the blocking part of the run); whatever the engine
// throws becomes the panic result.
JobResult run_engine_job(Dictation& d, const RunSteps& steps, const PreparedAudio& audio,
                         const WhisperSettings& settings, const std::string& model_path, EngineLoan& loan) {
  auto& s = d.services;
  auto& log = dictation_log();
  JobResult job;
  try {
    whisper::engine::GpuSentinelBracket sentinel(s.models.engines.gpu_sentinel, settings.use_gpu);
    if (loan.has_engine()) {
      log.info("[Whisper] Using cached engine (skipping model load)");
    } else {
      log.info("[Whisper] Creating engine (loading model)...");
      const auto loading = s.clock.now();
      auto loaded = s.models.engines.load_engine(std::filesystem::path(model_path), settings.use_gpu);
      if (!loaded) {
        job.outcome = std::unexpected(std::move(loaded).error());
        return job;
      }
      loan.fill(std::move(*loaded));
      const auto load_ms = elapsed_ms(s.clock, loading);
      log.info("[Whisper] Model loaded in {}ms (backend={})", load_ms, loan.engine().backend());
      s.steps.log(s.steps.new_session_id(), "whisper_model_loaded", "completed",
                  fmt::format("{}ms, backend={}, model={}", load_ms, loan.engine().backend(),
                              model_file_name(model_path)),
                  steps.identity);
    }
    log.info("[Whisper] Starting transcription of {} samples (vocab={} terms)...", audio.samples_16k.size(),
             settings.vocabulary.size());
    const auto decoding = s.clock.now();
    job.outcome = s.transcribe(loan.engine(), audio.samples_16k, settings.vocabulary, settings.language);
    if (job.outcome) log.info("[Whisper] Transcription finished in {}ms", elapsed_ms(s.clock, decoding));
  } catch (const std::exception& e) {
    job.panic = e.what();
  } catch (...) {
    job.panic = "Unknown panic in whisper transcription";
  }
  return job;
}

// Takes the engine out of the cache, waiting for a preload that is under way
// instead of loading a second copy. The loan's generation is the one seen.
EngineLoan check_out_engine(Dictation& d) {
  auto& s = d.services;
  auto& engines = s.models.engines;
  auto loan = engines.cache.take();
  if (loan.has_engine() || !engines.preload_in_flight.load(std::memory_order_acquire)) return loan;

  dictation_log().info("[Pipeline] Engine preload in flight — waiting for it instead of cold-loading");
  const auto waiting = s.clock.now();
  while (!loan.has_engine() && engines.preload_in_flight.load(std::memory_order_acquire) &&
         s.clock.now() - waiting < whisper::kPreloadWaitLimit) {
    {
      auto dropped = std::move(loan);  // a waiting borrower holds no loan
    }
    s.clock.sleep_for(whisper::kPreloadPollInterval);
    loan = engines.cache.take();
  }
  if (!loan.has_engine()) {
    { auto dropped = std::move(loan); }
    loan = engines.cache.take();
  }
  dictation_log().info("[Pipeline] Preload wait finished after {:.1f}s (engine {})",
                       std::chrono::duration<double>(s.clock.now() - waiting).count(),
                       loan.has_engine() ? "adopted" : "still absent; cold-loading");
  return loan;
}

// English-only model with another language: switch to a downloaded
// multilingual model, or refuse the run (telling the user why).
RunResult<void> apply_english_only_rule(Dictation& d, const RunSteps& steps, const WhisperSettings& settings,
                                        std::string& model_path) {
  auto& s = d.services;
  auto& log = dictation_log();
  const auto& active = whisper::models::catalogue_entry(settings.selected_model);
  if (!active.english_only || settings.language == "en") return {};

  if (auto replacement =
          whisper::models::pick_multilingual_replacement(s.models.folders, settings.selected_model)) {
    const auto to_name = display_name(*replacement);
    log.warn(
        "[Pipeline] Active model {} is English-only but speech language is '{}'; auto-switching to "
        "downloaded multilingual model {}",
        active.display_name, settings.language, to_name);
    steps.log(d, "whisper", "model_lang_mismatch_recovered",
              fmt::format("from={}, to={}, lang={}", active.display_name, to_name, settings.language));
    TW_TRY(whisper::models::set_whisper_model(s.models, *replacement));
    auto switched = s.state.whisper_model_path.get();
    if (!switched) return std::unexpected(TindlewickError::model_not_loaded());
    model_path = std::move(*switched);
    return {};
  }

  log.error(
      "[Pipeline] Active model {} is English-only but speech language is '{}' and no multilingual model "
      "is downloaded — refusing to emit English for non-English audio",
      active.display_name, settings.language);
  steps.log(d, "whisper", "model_lang_mismatch_blocked",
            fmt::format("model={}, lang={}", active.display_name, settings.language));
  s.session.fail(
      fmt::format("Speech language is set to '{}', but the active model ({}) only supports English. "
                  "Download a multilingual model in Settings → Models to dictate in {}.",
                  settings.language, active.display_name, settings.language));
  return std::unexpected(
      RunError(TindlewickError::whisper(fmt::format("English-only model {} cannot transcribe "
                                                    "language '{}'",
                                                    active.display_name, settings.language)),
               Notice::Given));
}

void reset_gpu_crash_count(Dictation& d, const WhisperSettings& settings, const std::string& text) {
  auto& s = d.services;
  if (!settings.use_gpu || trim_unicode_space(text).empty()) return;
  const bool changed = s.state.app_settings.with([](settings::AppSettings& a) {
    if (a.gpu_crash_count == 0) return false;
    a.gpu_crash_count = 0;
    return true;
  });
  if (!changed) return;
  if (auto saved = s.save_settings(); !saved)
    dictation_log().warn("[GPU Recovery] Failed to persist crash-count reset: {}", saved.error().to_string());
}

RunResult<Transcript> whisper_stage(Dictation& d, const RunSteps& steps, const PreparedAudio& audio) {
  auto& s = d.services;
  auto& log = dictation_log();

  auto model_path_held = s.state.whisper_model_path.get();
  const WhisperSettings settings = s.state.app_settings.with([](const settings::AppSettings& a) {
    return WhisperSettings{a.use_gpu, a.vocabulary, a.language, a.selected_model};
  });
  if (!model_path_held) {
    log.error("[Pipeline] No model loaded!");
    return std::unexpected(TindlewickError::model_not_loaded());
  }
  std::string model_path = std::move(*model_path_held);
  log.info("[Pipeline] Model path: {}, use_gpu: {}", model_path, settings.use_gpu);
  TW_TRY(apply_english_only_rule(d, steps, settings, model_path));

  EngineFacts facts;
  facts.model_path = model_path;
  std::error_code size_error;
  const auto size = std::filesystem::file_size(std::filesystem::path(model_path), size_error);
  if (!size_error) facts.model_bytes = size;
  facts.network_path = crash_reporter::is_network_path(model_path);
  facts.gpu_auto_disabled = s.state.gpu_auto_disabled.load(std::memory_order_acquire);

  EngineLoan loan = check_out_engine(d);
  facts.engine_was_cached = loan.has_engine();
  facts.system_info = crash_reporter::collect_system_info();
  Transcript out;
  out.details.push_back(
      fmt::format("engine=whisper, gpu={}, model={}, samples={}, model_bytes={}, network_path={}, cached={}, "
                  "gpu_auto_disabled={}",
                  settings.use_gpu, model_file_name(model_path), audio.samples_16k.size(),
                  facts.model_bytes ? std::to_string(*facts.model_bytes) : std::string("unknown"),
                  facts.network_path, facts.engine_was_cached, facts.gpu_auto_disabled));

  const auto whisper_start = s.clock.now();
  JobResult job = run_engine_job(d, steps, audio, settings, model_path, loan);

  if (job.panic) {
    const std::string& message = *job.panic;
    {
      auto dropped = std::move(loan);  // an engine that threw is never cached again
    }
    log.error("[Pipeline] PANIC caught in transcription: {}", message);
    steps.log(d, "whisper", "error", fmt::format("PANIC: {}", message));
    send_crash_report(d, steps, audio, settings, facts, "panic", message);
    s.session.fail(fmt::format("Transcription crashed: {}", message));
    return std::unexpected(
        RunError(TindlewickError::whisper(fmt::format("Panic: {}", message)), Notice::Given));
  }
  if (!job.outcome) {
    {
      auto dropped = std::move(loan);  // after an error the next run loads afresh
    }
    const std::string text = job.outcome.error().to_string();
    log.error("[Pipeline] Whisper error (non-panic): {}", text);
    steps.log(d, "whisper", "error", fmt::format("non-panic: {}", text));
    send_crash_report(d, steps, audio, settings, facts, "whisper_error", text);
    return std::unexpected(std::move(job.outcome).error());
  }

  Transcription output = std::move(*job.outcome);
  reset_gpu_crash_count(d, settings, output.text);
  if (s.models.engines.cache.give_back(std::move(loan), whisper::WhenSlotTaken::Replace) ==
      whisper::StoreOutcome::Stale)
    log.info("[Pipeline] Engine cache invalidated mid-transcription; dropping stale engine");
  out.whisper_ms = elapsed_ms(s.clock, whisper_start);
  log.info("[Pipeline Timing] whisper: {}ms", out.whisper_ms);
  log.info("[Pipeline] Step 4 done: whisper total {}ms", out.whisper_ms);

  out.text = std::move(output.text);
  out.detected_language = std::move(output.detected_language);
  out.voiced_seconds = output.speech_seconds;
  return out;
}

constexpr const char* kParakeetModelId = "parakeet-tdt-0.6b-v3-int8";

RunResult<Transcript> parakeet_stage(Dictation& d, const RunSteps& steps, const PreparedAudio& audio) {
  auto& s = d.services;
  const std::string language =
      s.state.app_settings.with([](const settings::AppSettings& a) { return a.language; });
  if (!s.parakeet.is_downloaded()) {
    steps.log(d, "parakeet", "model_missing", kParakeetModelId);
    return std::unexpected(TindlewickError::model_not_loaded());
  }
  const auto model_dir = TW_TRY(s.parakeet.model_dir());
  steps.log(
      d, "parakeet", "started",
      fmt::format("model={}, samples={}, cached={}", kParakeetModelId, audio.samples_16k.size(), false));
  const auto whisper_start = s.clock.now();
  auto text = s.parakeet.transcribe_for_dictation(model_dir, audio.samples_16k, language);
  if (!text) {
    const std::string message = text.error().to_string();
    dictation_log().error("[Pipeline] Parakeet transcription failed: {}", message);
    steps.log(d, "parakeet", "failed", message);
    s.session.fail(fmt::format("Transcription failed: {}", message));
    return std::unexpected(RunError(std::move(text).error(), Notice::Given));
  }
  // An engine that works goes on like Whisper: its text, the audio as voiced
  // time, no detected language.
  Transcript out;
  out.whisper_ms = elapsed_ms(s.clock, whisper_start);
  out.text = std::move(*text);
  out.voiced_seconds = audio.audio_seconds;
  return out;
}

}  // namespace

RunResult<Transcript> transcription_stage(Dictation& d, const RunSteps& steps, const PreparedAudio& audio) {
  const auto kind =
      d.services.state.app_settings.with([](const settings::AppSettings& a) { return a.asr_engine; });
  if (kind == AsrEngineKind::Parakeet) return parakeet_stage(d, steps, audio);
  return whisper_stage(d, steps, audio);
}

}  // namespace tindlewick::dictation
