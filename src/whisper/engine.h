#pragma once
// The Whisper transcription engine: a whisper.cpp context loaded from a ggml
// model file, on the GPU when asked and possible, on the CPU otherwise.
//
// Every operation blocks the calling thread for as long as whisper.cpp works;
// call them from the blocking pool. An engine is used by one thread at a time:
// it is moved between owners (the cache slot, a dictation run, a preload task)
// and never shared, which is why it is move-only.
//
// Where whisper.cpp computes: every decode (transcribe_inner, transcribe_live,
// warmup, the state preparer's tone) and the creation of the decoding state
// run on the process's one decode thread (whisper/decode_thread.h),
// whichever thread calls; the caller blocks until that work is done. So
// whisper.cpp's OpenMP team is made once for the process instead of once for
// every pool thread that ever decoded.
// Order: the engine's decode lock (below) is taken on the calling thread and
// held while the decode thread works; the decode thread takes no engine lock.
// The release of an idle state (below) runs on the timer service's runner: it
// only tries the decode lock (a decode under way keeps the state), and holds
// it while the decode thread frees the state. The timer service's lock is
// taken under the decode lock (to restart the idle period), never the other
// way round.
// Loading a model and reading the results stay on the calling thread.
//
// Decoding state: creating whisper.cpp's decoding state (KV caches, compute
// buffers) costs about as much as a short decode, so the engine creates it at
// the first decode and reuses it for the next ones instead of making one per
// call. Reuse gives the same results because every decode starts without
// carried context (whisper.cpp's no_context default, left alone). The state is
// guarded by a lock, so two decodes on one engine run one after the other. Its
// compute buffers are large (about 95 MB with the tiny model), so an engine
// told to (release_state_when_idle) frees the state once a while has passed
// without a decode, and the next decode makes a new one; otherwise the state
// stays allocated while the engine lives and is freed with it.
//
// The engine does not touch the GPU sentinel; callers bracket GPU work with it
// (whisper/gpu_sentinel.h).
//
// Errors are TindlewickError::Whisper. Where whisper.cpp explains a failure in
// its log, the error text carries that last log line; an exception thrown
// inside whisper.cpp becomes the error as well ("whisper.cpp threw: ..."), so
// none reaches the caller.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

struct whisper_context;
struct whisper_state;

namespace tindlewick::runtime {
class TimerService;
}

namespace tindlewick::whisper::engine {

// All input is 16 kHz mono 32-bit float.
inline constexpr int kSampleRate = 16000;

// A file smaller than this cannot be a Whisper model.
inline constexpr std::uintmax_t kMinModelFileBytes = 10'485'760;

// Whether Whisper work of this process can run on a GPU at all.
enum class GpuPresence {
  Available,
  // A build without a GPU backend (this one), or no GPU device on the machine.
  Absent,
};

// Asks whisper.cpp for a GPU device. Any thread.
GpuPresence gpu_presence();

// The backend name of an engine that runs on the CPU.
inline constexpr std::string_view kCpuBackend = "CPU";

// The ggml file magic, the one definition of it (the header check, the load's
// first look and the download's check use it). Files store it little-endian,
// so a model file begins with the four bytes "lmgg" (kGgmlMagicBytes).
inline constexpr std::uint32_t kGgmlMagic = 0x67676d6c;
inline constexpr char kGgmlMagicStored[4] = {
    static_cast<char>(kGgmlMagic & 0xFF), static_cast<char>((kGgmlMagic >> 8) & 0xFF),
    static_cast<char>((kGgmlMagic >> 16) & 0xFF), static_cast<char>((kGgmlMagic >> 24) & 0xFF)};
inline constexpr std::string_view kGgmlMagicBytes{kGgmlMagicStored, 4};
static_assert(kGgmlMagicBytes == "lmgg");

// The initial prompt for English when the user has no vocabulary: it nudges
// Whisper towards punctuated, capitalised output.
inline constexpr std::string_view kFixedEnglishPrompt =
    "Hello, welcome. This is a clear, well-punctuated transcription with proper "
    "capitalization and grammar.";

// Checks that the file exists, is at least kMinModelFileBytes long and starts
// with the ggml magic "lmgg". Reads only those four bytes. Errors:
//   "Model file {name} is missing. Download a model in Settings → Speech & Models."
//   "Model file {name} is damaged. Delete it in Settings → Speech & Models and download it again."
Result<void> validate_model_file(const std::filesystem::path& path);

// The last (used terms, total terms) pair for which the vocabulary-truncation
// warning was written, packed as used * 2^32 + total; 0 before the first. The
// running application's one lives in the shared state
// (AppState::last_vocab_truncation_log), so the warning is not repeated when
// the engine is reloaded.
using VocabTruncationLog = std::atomic<std::uint64_t>;

// The result of one full transcription.
struct Transcription {
  // The cleaned, filtered text; empty for silence, no samples or a known
  // hallucination.
  std::string text;
  // Summed length of the decoded segments within the audio, in seconds;
  // never more than the audio's length (see speech_centiseconds).
  double speech_seconds = 0.0;
  // Set only when the language asked for was "auto" and whisper.cpp named one.
  std::optional<std::string> detected_language;

  bool operator==(const Transcription&) const = default;
};

class WhisperEngine {
  // The reusable decoding state and the lock that makes decodes take turns.
  struct DecodeSlot;
  class Decode;

 public:
  // Loads the model into a new context. use_gpu asks for the GPU; it fails
  // when no GPU backend or device is available (this build has none). The
  // model's header is checked before whisper.cpp reads the file, because
  // whisper.cpp aborts the whole process on some damaged files.
  // Error: "Failed to load model: {reason}".
  static Result<WhisperEngine> load(const std::filesystem::path& path, bool use_gpu);

  // The entry point every caller uses: validates the file (its error is
  // returned unchanged), loads on the GPU when asked, and on a GPU failure
  // retries once on the CPU (then cpu_fallback() is true, backend() "CPU").
  // Without a GPU (gpu_presence()) a GPU request loads on the CPU at once,
  // saying so in one info line: there is nothing to try and nothing failed.
  static Result<WhisperEngine> new_with_cpu_fallback(const std::filesystem::path& path, bool use_gpu);
  // The same with the GPU presence given.
  static Result<WhisperEngine> new_with_cpu_fallback(const std::filesystem::path& path, bool use_gpu,
                                                     GpuPresence gpu);

  // Decoding threads: with the GPU min(cores, 4); on the CPU cores - 2 kept
  // within 1..8. cores is the machine's hardware thread count, or 4 when it
  // cannot tell.
  static unsigned n_threads(bool use_gpu);
  // The same rule for a given core count (0 meaning unknown).
  static unsigned n_threads_for(bool use_gpu, unsigned cores);

  // Transcribes a recording. Skips decoding (empty text) for no samples or
  // when the speech gate finds no speech. The initial prompt is the
  // vocabulary prompt, else the fixed English prompt for language "en", else
  // none. language is handed to whisper.cpp as it is; "auto" detects it.
  // When the vocabulary does not fit the prompt, the truncation warning is
  // written once per pair recorded in `truncation_log` (the shared state's
  // `last_vocab_truncation_log`, see note_vocab_truncation).
  // Errors: "Failed to create state: {}", "Transcription failed: {}".
  Result<Transcription> transcribe_inner(std::span<const float> samples,
                                         const std::vector<std::string>& vocabulary,
                                         const std::string& language,
                                         VocabTruncationLog& truncation_log) const;

  // Transcribes a partial recording for live typing, without logging. The
  // initial prompt is `prompt` when not empty, else the fixed English prompt
  // for "en", else none. Errors: "Failed to create state: {}",
  // "Live transcription failed: {}".
  Result<std::string> transcribe_live(std::span<const float> samples, const std::string& language,
                                      const std::optional<std::string>& prompt) const;

  // One short decode of a quiet tone so that GPU kernels are ready before the
  // first dictation. Only for an engine on the GPU; failures are only logged.
  void warmup() const;

  // From now on, frees the decoding state once `idle` has passed on `timers`
  // (its clock) since the end of the last decode, unless another decode has
  // begun meanwhile; the next decode creates a new state (what that costs is
  // in bench/whisper/engine_bench). Each decode's end starts the period
  // again; an engine with a state already starts it now. `timers` must outlive
  // every decode of this engine (its timers only hold a weak reference to the
  // engine's state, so the engine may go first). Call it before the engine is
  // shared with other threads (right after the load).
  void release_state_when_idle(runtime::TimerService& timers, std::chrono::nanoseconds idle);

  // Whether the decoding state is allocated now. Any thread (waits for a
  // decode under way to end).
  bool holds_decode_state() const;

  // Makes the decoding state ahead of a decode, so that the decode after it
  // does not wait for one (a recording starts; its transcription follows
  // seconds later), and runs a short decode of a quiet tone through a new
  // state so that its buffers are touched before the real one. It shares the engine's decoding state, not the
  // engine, so it may be used on any thread while the engine moves between owners, and outlives it
  // harmlessly. Making a state counts as use: the idle period starts again, so a state made for a recording
  // that never reaches a decode is released like any other.
  class StatePreparer {
   public:
    // Makes the state unless it exists (or is being made, or a decode holds
    // it: then it waits for that). Blocks for as long as that takes;
    // call it from the blocking pool. whisper.cpp's reason on failure; the
    // decode that follows then tries again and reports it.
    std::expected<void, std::string> prepare() const;

   private:
    friend class WhisperEngine;
    StatePreparer(std::shared_ptr<DecodeSlot> slot, int threads)
        : slot_(std::move(slot)), threads_(threads) {}
    std::shared_ptr<DecodeSlot> slot_;
    int threads_;
  };
  // Any thread; only copies a reference.
  StatePreparer state_preparer() const {
    return StatePreparer(decode_, static_cast<int>(n_threads(use_gpu_)));
  }

  // "CPU" for a CPU context (also after a fallback), else the GPU backend's name.
  const std::string& backend() const { return backend_; }
  // The context runs on the GPU.
  bool use_gpu() const { return use_gpu_; }
  // Flash attention is never switched on.
  bool flash_attn() const { return flash_attn_; }
  // A GPU load failed and the CPU load that followed succeeded.
  bool cpu_fallback() const { return cpu_fallback_; }

  WhisperEngine(WhisperEngine&&) noexcept;
  WhisperEngine& operator=(WhisperEngine&&) noexcept;
  WhisperEngine(const WhisperEngine&) = delete;
  WhisperEngine& operator=(const WhisperEngine&) = delete;
  ~WhisperEngine();

 private:
  WhisperEngine(std::string backend, bool use_gpu, std::shared_ptr<whisper_context> context);
  // Locks the slot and makes sure it holds a state; whisper.cpp's reason
  // otherwise.
  std::expected<Decode, std::string> begin_decode() const;

  std::string backend_;
  bool use_gpu_ = false;
  bool flash_attn_ = false;
  bool cpu_fallback_ = false;
  std::shared_ptr<whisper_context> context_;
  // Shared with the idle release's timers (weakly); it holds the context too,
  // so a state is always freed before the context it belongs to.
  std::shared_ptr<DecodeSlot> decode_;
};

// Records that a vocabulary prompt used `used` of `total` terms in `log` and
// answers whether the truncation warning is due: true only when used < total
// and the pair differs from the last one recorded, so each pair is warned
// about once in a row however many dictations repeat it. One atomic exchange;
// any thread.
bool note_vocab_truncation(VocabTruncationLog& log, std::size_t used, std::size_t total);

// One decoded segment's times, in whisper.cpp's 10 ms units.
struct SegmentSpan {
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
};

// The speech time of `segments` in audio `audio_centiseconds` long: each
// segment's span cut to [0, audio], the spans summed (a segment with
// t1 <= t0 adds nothing), and the sum never more than the audio. whisper.cpp
// pads every recording to a 30-second window and, without timestamp tokens,
// ends the last segment at the window's end, so a 3-second recording would
// otherwise count 30 seconds of speech. Pure.
std::int64_t speech_centiseconds(std::span<const SegmentSpan> segments, std::int64_t audio_centiseconds);

// The initial prompt of a full transcription: the vocabulary prompt when not
// empty, else kFixedEnglishPrompt for language exactly "en", else none.
std::optional<std::string> inner_initial_prompt(const std::string& vocab_prompt, std::string_view language);

// The initial prompt of a live transcription: `prompt` when present and not
// empty, else kFixedEnglishPrompt for language exactly "en", else none.
std::optional<std::string> live_initial_prompt(const std::optional<std::string>& prompt,
                                               std::string_view language);

}  // namespace tindlewick::whisper::engine
