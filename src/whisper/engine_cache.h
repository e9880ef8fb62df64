#pragma once
// The one cached Whisper engine and its background preload.
//
// A transcription borrows the cached engine (`checkout_engine`) and hands it
// back (`return_engine`); the slot and the generation rules are those of
// whisper/engine_slot.h. A preload loads the engine ahead of the first
// dictation (at start-up, after a model change, and when the web side asks);
// at most one runs at a time (`preload_in_flight`), it re-plans and loads
// again when the settings change under it (at most 3 attempts), and it reports
// through two events:
//   "engine-preload-started"  null
//   "engine-preload-complete" {"success":true}
//                             {"skipped":true,"success":true}
//                             {"error":"<text>","success":false}
//
// A preload never loads a second copy of an engine that exists: it skips when
// an engine is cached, and also while a current engine is out on loan (or
// being loaded by its borrower).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "core/clock.h"
#include "core/error.h"
#include "core/events.h"
#include "core/value_types.h"
#include "runtime/timer_service.h"
#include "state/app_state.h"
#include "whisper/engine.h"
#include "whisper/engine_slot.h"
#include "whisper/gpu_sentinel.h"

namespace tindlewick::whisper {

using WhisperEngineSlot = EngineSlot<engine::WhisperEngine>;
using EngineLoan = WhisperEngineSlot::Loan;

}  // namespace tindlewick::whisper

namespace tindlewick::whisper::models {

// The two settings the cache reads, copied under the settings lock.
struct EngineSettings {
  AsrEngineKind asr_engine = AsrEngineKind::Whisper;
  bool use_gpu = true;
};

// Obtains an engine for a model file (WhisperEngine::new_with_cpu_fallback).
using EngineLoader =
    std::function<Result<engine::WhisperEngine>(const std::filesystem::path& model_path, bool use_gpu)>;
// Runs a task off the calling thread; the task must not outlive the services.
using TaskSpawner = std::function<void(std::function<void()>)>;

// What the engine cache and the preload use of the running application. The
// referenced objects are the shared state's fields and must outlive every
// task started through these services.
struct EngineCacheServices {
  // `whisper_engine_cache` with `engine_generation` and the loan counts.
  WhisperEngineSlot cache;
  // Single-flight flag of the preload; borrowers wait while it is set.
  std::atomic<bool>& preload_in_flight;
  // Copies `whisper_model_path` under its lock.
  std::function<std::optional<std::string>()> model_path;
  // Copies `asr_engine` and `use_gpu` under the settings lock.
  std::function<EngineSettings()> engine_settings;
  EventSink& events;
  Clock& clock;
  EngineLoader load_engine;
  // The asynchronous runtime; the preload task runs there.
  TaskSpawner spawn;
  // Brackets GPU loads of the preload.
  engine::GpuSentinel& gpu_sentinel;
  // The second engine kind's preload; may be empty.
  std::function<void()> preload_parakeet;
};

// How long an engine keeps its decoding state after a decode (its compute
// buffers, about 95 MB with the tiny model): dictations that come close
// together, and live typing's decodes, reuse it; a minute after the last one
// it is freed, and the next dictation makes a new one.
inline constexpr std::chrono::minutes kDecodeStateKeptFor{1};

// The slot over the shared state's fields.
WhisperEngineSlot whisper_engine_slot(state::AppState& app);

// The services over the shared state's fields, with the production loader.
// With `state_timers`, every engine it loads frees its decoding state
// kDecodeStateKeptFor after its last decode (the timers must outlive every
// decode); without, engines keep it for their life.
EngineCacheServices engine_cache_services(state::AppState& app, EventSink& events, Clock& clock,
                                          engine::GpuSentinel& gpu_sentinel, TaskSpawner spawn,
                                          std::function<void()> preload_parakeet,
                                          runtime::TimerService* state_timers = nullptr);

// The production loader (WhisperEngine::new_with_cpu_fallback; with
// `state_timers`, each engine loaded releases its idle decoding state as
// above) and spawner (a detached thread whose body catches and logs whatever
// escapes).
EngineLoader default_engine_loader(runtime::TimerService* state_timers = nullptr);
TaskSpawner detached_thread_spawner();

// A preload worth starting: the model to load, the generation read before
// anything else, and the GPU setting.
struct PreloadPlan {
  std::string model_path;
  std::uint64_t generation = 0;
  bool use_gpu = false;
};

// A plan, or the reason for not preloading ("Parakeet is the active engine",
// "no model loaded", "engine already cached", "engine in use by a
// transcription"). Reads the generation first, then the settings, the model
// path and the slot. Any thread; never blocks beyond the field locks.
std::variant<PreloadPlan, std::string> plan_preload(const EngineCacheServices& services);

// Borrows the engine: the cached one, or after waiting (every 250 ms, for at
// most 30 s on the services' Clock) for a running preload, or a new one loaded
// from the current model path and GPU setting, read after the loan's
// generation. Errors: "Model not loaded" without a model path, or the load
// error. Blocks; call from the blocking pool.
Result<EngineLoan> checkout_engine(EngineCacheServices& services);

// Hands a borrowed engine back: cached only when its generation is still
// current and the slot is empty; otherwise released. Any thread.
StoreOutcome return_engine(EngineCacheServices& services, EngineLoan loan);

// Starts a preload unless there is nothing to preload (then emits a skipped
// completion) or one is already running (then only logs: the running one
// re-plans and picks up the latest settings). Returns at once; the load runs
// in a task through `services.spawn`.
void preload_engine(EngineCacheServices& services);

// preload_engine, and the second engine kind's preload when it is the active
// kind.
void preload_active_engine(EngineCacheServices& services);

// The IPC command "trigger_engine_preload": preload_active_engine; answers null.
nlohmann::ordered_json trigger_engine_preload(EngineCacheServices& services);

// Makes the cached Whisper engine's decoding state now, in a task through
// `services.spawn`, so that a transcription about to come (a recording has
// started) does not wait for one after a while without dictations has
// released it. Nothing when Whisper is not the active engine kind or no
// engine is cached (one on loan is in use and has its state). Returns at
// once; any thread.
void prepare_decode_state(EngineCacheServices& services);

// Changes that make the cached engine wrong: another model, another engine
// kind, GPU use, vocabulary. Adds 1 to the generation and empties the slot
// under the slot's lock. Call it after storing the new setting or model path:
// borrowers read the generation before the path and settings, so a borrower
// that sees the new generation also sees the new values.
void invalidate_engine_cache(EngineCacheServices& services);

}  // namespace tindlewick::whisper::models
