#include "whisper/engine.h"

#include <fmt/format.h>
#include <ggml-backend.h>
#include <unicode/unistr.h>
#include <whisper.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <system_error>
#include <thread>

#include "core/ascii.h"
#include "core/utf8.h"
#include "runtime/timer_service.h"
#include "whisper/decode_thread.h"
#include "whisper/engine_log.h"
#include "whisper/engine_params.h"
#include "whisper/model_header.h"
#include "whisper/speech_gate.h"
#include "whisper/text_filters.h"
#include "whisper/whisper_call.h"
#include "whisper/whisper_log.h"

namespace tindlewick::whisper::engine {

namespace {

using Millis = std::chrono::duration<double, std::milli>;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kWarmupSamples = 8000;

// Half a second of a quiet tone: what warm-up decodes run through the engine.
std::vector<float> quiet_tone() {
  std::vector<float> tone(kWarmupSamples);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.01f * std::sin(0.1f * static_cast<float>(i));
  return tone;
}

struct StateDeleter {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};
using StatePtr = std::unique_ptr<whisper_state, StateDeleter>;

std::string display_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.empty() ? std::string("model") : lossy_utf8(name);
}

// The name of the GPU device whisper.cpp would pick for device 0, if any.
std::optional<std::string> first_gpu_device() {
  for (std::size_t i = 0; i < ggml_backend_dev_count(); ++i) {
    ggml_backend_dev_t dev = ggml_backend_dev_get(i);
    const auto type = ggml_backend_dev_type(dev);
    if (type == GGML_BACKEND_DEVICE_TYPE_GPU || type == GGML_BACKEND_DEVICE_TYPE_IGPU) {
      return std::string(ggml_backend_dev_name(dev));
    }
  }
  return std::nullopt;
}

// A path whisper.cpp can open: its UTF-8 text, or empty (which fails to load)
// when the path is not valid UTF-8.
std::string path_for_whisper(const std::filesystem::path& path) {
  const std::string& native = path.native();
  return lossy_utf8(native) == native ? native : std::string();
}

// Runs the decode; on failure, the reason whisper.cpp gave. On its KV-cache
// failure (-7) whisper.cpp has already freed the state itself, so ownership is
// given up to avoid a second free; after an exception the state may be half
// updated, so it is freed and the next decode makes a new one. The call runs
// on the decode thread, and so does the reading of whisper.cpp's last log
// line, which is kept per thread.
std::expected<void, std::string> run_full(whisper_context* context, StatePtr& state,
                                          const whisper_full_params& params, std::span<const float> samples) {
  return decode_thread().run([&]() -> std::expected<void, std::string> {
    clear_last_whisper_error();
    const auto rc = call_whisper([&] {
      return whisper_full_with_state(context, state.get(), params, samples.data(),
                                     static_cast<int>(samples.size()));
    });
    if (!rc) {
      state.reset();
      return std::unexpected(rc.error());
    }
    if (*rc == -7) (void)state.release();
    if (*rc != 0) return std::unexpected(last_whisper_error(fmt::format("whisper_full returned {}", *rc)));
    return {};
  });
}

struct Segments {
  std::string text;
  std::vector<SegmentSpan> spans;
};

// Concatenates the segment texts (no separator) and collects their times.
// `log_failures` is off for live decodes, which write no log lines.
Segments collect_segments(whisper_state* state, bool log_failures) {
  Segments out;
  const int n = whisper_full_n_segments_from_state(state);
  for (int i = 0; i < n; ++i) {
    out.spans.push_back(
        {whisper_full_get_segment_t0_from_state(state, i), whisper_full_get_segment_t1_from_state(state, i)});
    const char* text = whisper_full_get_segment_text_from_state(state, i);
    if (text == nullptr) {
      if (log_failures) {
        engine_log().warn("[Whisper::transcribe] Segment {} text error: {}", i, "no text");
      }
      continue;
    }
    out.text += lossy_utf8(text);
  }
  return out;
}

namespace gate = whisper::speech_gate;

}  // namespace

struct WhisperEngine::DecodeSlot : std::enable_shared_from_this<DecodeSlot> {
  explicit DecodeSlot(std::shared_ptr<whisper_context> owner) : context(std::move(owner)) {}
  ~DecodeSlot() { state.reset(); }  // before the context

  // Frees the state if it is idle: no decode under way (the lock is only
  // tried) and none since the timer with `decodes_then` was set. Runs on the
  // timer service's runner.
  void release_if_idle(std::uint64_t decodes_then);
  // Starts the idle period again after a decode; under `mutex`.
  void restart_idle_period();
  // Makes the state unless it exists; under `mutex`.
  std::expected<void, std::string> ensure_state();

  std::shared_ptr<whisper_context> context;
  std::mutex mutex;
  StatePtr state;  // guarded by mutex; created at the first decode
  // The idle release (guarded by mutex): the service, the period, the timer
  // running now and how many decodes had ended when it was set.
  runtime::TimerService* timers = nullptr;
  std::chrono::nanoseconds idle{0};
  std::optional<runtime::TimerService::TimerId> timer;
  std::uint64_t decodes = 0;
};

void WhisperEngine::DecodeSlot::restart_idle_period() {
  ++decodes;
  if (timers == nullptr || !state) return;
  if (timer) timers->cancel(*timer);
  timer = timers->schedule_after(idle, [slot = weak_from_this(), decodes_then = decodes] {
    if (auto held = slot.lock()) held->release_if_idle(decodes_then);
  });
}

void WhisperEngine::DecodeSlot::release_if_idle(std::uint64_t decodes_then) {
  std::unique_lock lock(mutex, std::try_to_lock);
  // A decode under way or ended since: its end set a timer of its own.
  if (!lock.owns_lock() || decodes != decodes_then) return;
  timer.reset();
  if (!state) return;
  // On the decode thread, where the state was made (and where a decode of
  // another engine may be running: this waits its turn).
  decode_thread().run([&] { state.reset(); });
  engine_log().info("[Whisper] Decoding state released after {}s without a decode",
                    std::chrono::duration_cast<std::chrono::seconds>(idle).count());
}

// One decode's hold on the slot: the lock and the state under it. Its end
// starts the idle period again.
class WhisperEngine::Decode {
 public:
  Decode(std::unique_lock<std::mutex> lock, DecodeSlot& slot) : lock_(std::move(lock)), slot_(&slot) {}
  Decode(Decode&& other) noexcept
      : lock_(std::move(other.lock_)), slot_(std::exchange(other.slot_, nullptr)) {}
  Decode& operator=(Decode&&) = delete;
  ~Decode() {
    if (slot_ != nullptr && lock_.owns_lock()) slot_->restart_idle_period();
  }
  whisper_state* state() const { return slot_->state.get(); }
  StatePtr& owner() const { return slot_->state; }

 private:
  std::unique_lock<std::mutex> lock_;
  DecodeSlot* slot_;
};

WhisperEngine::WhisperEngine(std::string backend, bool use_gpu, std::shared_ptr<whisper_context> context)
    : backend_(std::move(backend)),
      use_gpu_(use_gpu),
      context_(context),
      decode_(std::make_shared<DecodeSlot>(std::move(context))) {}

WhisperEngine::WhisperEngine(WhisperEngine&&) noexcept = default;
WhisperEngine& WhisperEngine::operator=(WhisperEngine&&) noexcept = default;
WhisperEngine::~WhisperEngine() = default;

std::expected<void, std::string> WhisperEngine::DecodeSlot::ensure_state() {
  if (state) return {};
  // On the decode thread: the state's backends are made where they compute.
  return decode_thread().run([&]() -> std::expected<void, std::string> {
    clear_last_whisper_error();
    auto created = call_whisper([&] { return whisper_init_state(context.get()); });
    if (!created) return std::unexpected(created.error());
    state.reset(*created);
    if (!state) return std::unexpected(last_whisper_error("whisper.cpp could not create a state"));
    return {};
  });
}

std::expected<WhisperEngine::Decode, std::string> WhisperEngine::begin_decode() const {
  std::unique_lock lock(decode_->mutex);
  if (auto made = decode_->ensure_state(); !made) return std::unexpected(made.error());
  return Decode(std::move(lock), *decode_);
}

std::expected<void, std::string> WhisperEngine::StatePreparer::prepare() const {
  std::lock_guard lock(slot_->mutex);
  const bool made_now = !slot_->state;
  auto made = slot_->ensure_state();
  if (!made) return made;
  if (made_now) {
    // A new state's buffers are fresh memory: the first decode through them
    // pays for touching every page (more than the making itself). A decode
    // of a quiet tone pays it now, while the user speaks. Its result and any
    // failure are the next decode's business.
    const std::vector<float> tone = quiet_tone();
    static const std::string english = "en";
    static const std::optional<std::string> prompt{std::string(kFixedEnglishPrompt)};
    whisper_full_params params = decode_params(DecodeKind::Live, english, prompt, threads_);
    (void)run_full(slot_->context.get(), slot_->state, params, tone);
  }
  // A kept state's minute starts again too: it must not run out while the
  // recording it was prepared for goes on.
  slot_->restart_idle_period();
  return {};
}

void WhisperEngine::release_state_when_idle(runtime::TimerService& timers, std::chrono::nanoseconds idle) {
  std::lock_guard lock(decode_->mutex);
  decode_->timers = &timers;
  decode_->idle = idle;
  if (decode_->state) decode_->restart_idle_period();
}

bool WhisperEngine::holds_decode_state() const {
  std::lock_guard lock(decode_->mutex);
  return decode_->state != nullptr;
}

Result<void> validate_model_file(const std::filesystem::path& path) {
  const std::string name = display_name(path);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return std::unexpected(TindlewickError::whisper(
        fmt::format("Model file {} is missing. Download a model in Settings → Speech & Models.", name)));
  }
  const auto damaged = [&] {
    return std::unexpected(TindlewickError::whisper(fmt::format(
        "Model file {} is damaged. Delete it in Settings → Speech & Models and download it again.", name)));
  };
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size < kMinModelFileBytes) return damaged();
  std::ifstream in(path, std::ios::binary);
  std::array<char, kGgmlMagicBytes.size()> magic{};
  if (!in || !in.read(magic.data(), magic.size()) ||
      std::string_view(magic.data(), magic.size()) != kGgmlMagicBytes) {
    return damaged();
  }
  return {};
}

Result<WhisperEngine> WhisperEngine::load(const std::filesystem::path& path, bool use_gpu) {
  route_whisper_log();
  engine_log().info("Loading whisper model from: {} (use_gpu={})", lossy_utf8(path.string()), use_gpu);
  const auto fail = [](std::string_view reason) {
    return std::unexpected(TindlewickError::whisper(fmt::format("Failed to load model: {}", reason)));
  };

  std::string backend(kCpuBackend);
  if (use_gpu) {
    auto device = first_gpu_device();
    // Without a GPU device whisper.cpp would quietly load on the CPU and the
    // engine would claim a GPU it does not have.
    if (!device) return fail("no GPU device available");
    backend = std::move(*device);
  }

  if (auto header = check_model_header(path); !header) {
    return fail(fmt::format("invalid model header ({})", header.error()));
  }

  whisper_context_params cparams = whisper_context_default_params();
  cparams.use_gpu = use_gpu;
  cparams.flash_attn = false;
  cparams.gpu_device = 0;
  cparams.dtw_token_timestamps = false;

  const std::string whisper_path = path_for_whisper(path);
  clear_last_whisper_error();
  const auto loaded = call_whisper(
      [&] { return whisper_init_from_file_with_params_no_state(whisper_path.c_str(), cparams); });
  if (!loaded) return fail(loaded.error());
  whisper_context* raw = *loaded;
  if (raw == nullptr) return fail(last_whisper_error("whisper.cpp could not load the file"));

  WhisperEngine engine(std::move(backend), use_gpu, std::shared_ptr<whisper_context>(raw, whisper_free));
  engine_log().info("Whisper model loaded successfully (backend={}, flash_attn={})", engine.backend_,
                    engine.flash_attn_);
  return engine;
}

GpuPresence gpu_presence() { return first_gpu_device() ? GpuPresence::Available : GpuPresence::Absent; }

Result<WhisperEngine> WhisperEngine::new_with_cpu_fallback(const std::filesystem::path& path, bool use_gpu) {
  return new_with_cpu_fallback(path, use_gpu, use_gpu ? gpu_presence() : GpuPresence::Absent);
}

Result<WhisperEngine> WhisperEngine::new_with_cpu_fallback(const std::filesystem::path& path, bool use_gpu,
                                                           GpuPresence gpu_present) {
  TW_TRY(validate_model_file(path));
  if (!use_gpu) return load(path, false);
  if (gpu_present == GpuPresence::Absent) {
    engine_log().info("[Whisper] No GPU backend available; the engine runs on the CPU");
    return load(path, false);
  }
  auto gpu = load(path, true);
  if (gpu) return gpu;
  engine_log().warn("[Whisper] GPU model load failed ({}); retrying on CPU", gpu.error().to_string());
  auto cpu = TW_TRY(load(path, false));
  cpu.cpu_fallback_ = true;
  engine_log().info("[Whisper] Model loaded on CPU after GPU load failure");
  return cpu;
}

unsigned WhisperEngine::n_threads_for(bool use_gpu, unsigned cores) {
  if (cores == 0) cores = 4;
  if (use_gpu) return std::min(cores, 4u);
  const unsigned spare = cores < 2 ? 0 : cores - 2;
  return std::clamp(spare, 1u, 8u);
}

unsigned WhisperEngine::n_threads(bool use_gpu) {
  return n_threads_for(use_gpu, std::thread::hardware_concurrency());
}

bool note_vocab_truncation(VocabTruncationLog& log, std::size_t used, std::size_t total) {
  if (used >= total) return false;
  const std::uint64_t packed = (std::uint64_t(used) << 32) + std::uint64_t(total);
  return log.exchange(packed) != packed;
}

std::int64_t speech_centiseconds(std::span<const SegmentSpan> segments, std::int64_t audio_centiseconds) {
  const std::int64_t audio = std::max<std::int64_t>(audio_centiseconds, 0);
  std::int64_t sum = 0;
  for (const SegmentSpan& segment : segments) {
    const std::int64_t t0 = std::clamp<std::int64_t>(segment.t0, 0, audio);
    const std::int64_t t1 = std::clamp<std::int64_t>(segment.t1, 0, audio);
    if (t1 > t0) sum += t1 - t0;
  }
  return std::min(sum, audio);
}

std::optional<std::string> inner_initial_prompt(const std::string& vocab_prompt, std::string_view language) {
  if (!vocab_prompt.empty()) return vocab_prompt;
  if (language == "en") return std::string(kFixedEnglishPrompt);
  return std::nullopt;
}

std::optional<std::string> live_initial_prompt(const std::optional<std::string>& prompt,
                                               std::string_view language) {
  if (prompt && !prompt->empty()) return prompt;
  if (language == "en") return std::string(kFixedEnglishPrompt);
  return std::nullopt;
}

namespace {

TindlewickError state_error(const std::string& reason) {
  return TindlewickError::whisper(fmt::format("Failed to create state: {}", reason));
}

}  // namespace

Result<Transcription> WhisperEngine::transcribe_inner(std::span<const float> samples,
                                                      const std::vector<std::string>& vocabulary,
                                                      const std::string& language,
                                                      VocabTruncationLog& truncation_log) const {
  auto& log = engine_log();
  const auto started = SteadyClock::now();
  if (samples.empty()) {
    log.warn("[Whisper::transcribe] Empty audio, returning empty string");
    return Transcription{};
  }
  const double audio_seconds = double(samples.size()) / kSampleRate;
  log.info("[Pipeline Timing] Audio duration: {} samples = {:.2f}s", samples.size(), audio_seconds);

  const auto stats = gate::SpeechStats::analyze(samples);
  log.info(
      "[Whisper::transcribe] Audio stats: rms={:.4f}, floor={:.4f}, voiced_frames={}/{}, "
      "confident_frames={}",
      stats.rms, stats.noise_floor, stats.voiced_frames, stats.frames, stats.confident_frames);
  if (!gate::holds_speech(stats)) {
    log.warn("[Whisper::transcribe] No speech frames above the silence gate, treating as silence");
    return Transcription{};
  }

  auto step = SteadyClock::now();
  const int threads = static_cast<int>(n_threads(use_gpu_));
  const auto vocab = text_filters::build_vocab_prompt(vocabulary, language);
  if (note_vocab_truncation(truncation_log, vocab.terms_used, vocab.usable_terms)) {
    log.warn("[Whisper] Vocabulary too long for Whisper's prompt window: using the first {} of {} terms",
             vocab.terms_used, vocab.usable_terms);
  }
  if (!vocab.prompt.empty()) {
    log.info("[Whisper] Using vocab prompt (lang={}, {} of {} terms)", language, vocab.terms_used,
             vocab.usable_terms);
  }
  const std::optional<std::string> prompt = inner_initial_prompt(vocab.prompt, language);
  const whisper_full_params params = decode_params(DecodeKind::Full, language, prompt, threads);
  log.info("[Pipeline Timing] FullParams created in {:.2f}ms, n_threads={} (gpu={})",
           Millis(SteadyClock::now() - step).count(), threads, use_gpu_);

  step = SteadyClock::now();
  auto begun = begin_decode();
  if (!begun) return std::unexpected(state_error(begun.error()));
  const Decode& decode = *begun;
  log.info("[Pipeline Timing] Whisper state created in {:.2f}ms", Millis(SteadyClock::now() - step).count());
  log.info(
      "[Pipeline Timing] >>> Starting whisper inference (state.full()) — THIS IS THE KEY MEASUREMENT <<<");

  step = SteadyClock::now();
  if (auto ran = run_full(context_.get(), decode.owner(), params, samples); !ran) {
    return std::unexpected(TindlewickError::whisper(fmt::format("Transcription failed: {}", ran.error())));
  }
  const Seconds inference = SteadyClock::now() - step;
  const double factor = inference.count() > 0 ? audio_seconds / inference.count() : 0.0;
  log.info(
      "[Pipeline Timing] >>> Whisper inference (state.full()) completed in {:.2f}ms ({:.2f}s) — {:.1f}x "
      "realtime <<<",
      Millis(inference).count(), inference.count(), factor);

  std::optional<std::string> detected;
  if (language == "auto") {
    const int id = whisper_full_lang_id_from_state(decode.state());
    const char* code = id >= 0 ? whisper_lang_str(id) : nullptr;
    if (code != nullptr) detected = std::string(code);
  }

  step = SteadyClock::now();
  const Segments segments = collect_segments(decode.state(), true);
  // 160 samples to the 10 ms unit at 16 kHz.
  const auto audio_centiseconds = static_cast<std::int64_t>(samples.size() / (kSampleRate / 100));
  const double speech_seconds = double(speech_centiseconds(segments.spans, audio_centiseconds)) * 0.01;
  log.info("[Pipeline Timing] Segment extraction in {:.2f}ms — {} segments, voiced={:.2f}s of {:.2f}s audio",
           Millis(SteadyClock::now() - step).count(), whisper_full_n_segments_from_state(decode.state()),
           speech_seconds, audio_seconds);

  std::string text = text_filters::clean_transcription(trim_ascii(segments.text));
  const bool confident = gate::is_confident(stats);
  if (text_filters::is_hallucination(text, confident)) {
    log.warn("[Whisper::transcribe] Filtered a known hallucination phrase (confident_speech={})", confident);
    return Transcription{};
  }

  const Seconds total = SteadyClock::now() - started;
  log.info("[Pipeline Timing] Total transcription time: {:.2f}ms ({:.2f}s)", Millis(total).count(),
           total.count());
  return Transcription{std::move(text), speech_seconds, std::move(detected)};
}

Result<std::string> WhisperEngine::transcribe_live(std::span<const float> samples,
                                                   const std::string& language,
                                                   const std::optional<std::string>& prompt) const {
  if (samples.empty()) return std::string();
  const auto stats = gate::SpeechStats::analyze(samples);
  if (!gate::holds_speech(stats)) return std::string();

  const std::optional<std::string> initial = live_initial_prompt(prompt, language);
  const whisper_full_params params =
      decode_params(DecodeKind::Live, language, initial, static_cast<int>(n_threads(use_gpu_)));
  auto begun = begin_decode();
  if (!begun) return std::unexpected(state_error(begun.error()));
  const Decode& decode = *begun;
  if (auto ran = run_full(context_.get(), decode.owner(), params, samples); !ran) {
    return std::unexpected(
        TindlewickError::whisper(fmt::format("Live transcription failed: {}", ran.error())));
  }
  std::string text =
      text_filters::clean_transcription(trim_ascii(collect_segments(decode.state(), false).text));
  if (text_filters::is_hallucination(text, gate::is_confident(stats))) {
    return std::string();
  }
  return text;
}

void WhisperEngine::warmup() const {
  if (!use_gpu_) return;
  auto& log = engine_log();
  const auto started = SteadyClock::now();
  log.info("[Warmup] Running GPU shader warmup inference...");
  const std::vector<float> tone = quiet_tone();
  const whisper_full_params params = decode_params(DecodeKind::Warmup, "en", std::nullopt, kWarmupThreads);
  auto decode = begin_decode();
  if (!decode) {
    log.warn("[Warmup] Failed to create state for warmup: {}", decode.error());
    return;
  }
  (void)run_full(context_.get(), decode->owner(), params, tone);
  log.info("[Warmup] GPU shader warmup complete in {}ms",
           std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count());
}

}  // namespace tindlewick::whisper::engine
