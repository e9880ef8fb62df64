/*
 * Keeps one loaded Whisper engine ready between dictations, by loading it in the background,
 * lending it to a transcription and taking it back. A preload plans, sets the in-flight flag,
 * loads and warms an engine on a spawned task, then offers it to the slot; a checkout takes that
 * engine, waits for the running preload or loads its own. Both sides remember the slot's
 * generation from before they read the settings, so an invalidation during the load keeps the
 * outdated engine out of the cache. The spawned preload holds a reference to the services, which
 * must outlive it.
 */
#include "whisper/engine_cache.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "core/thread_guard.h"
#include "whisper/engine_borrow.h"
#include "whisper/models_log.h"

namespace tindlewick::whisper::models {
namespace {

// Counts loads, not retries: stale results on attempts 1 and 2 load again, a third one ends the
// preload as skipped.
constexpr int kMaxPreloadAttempts = 3;

// A skipped preload also reports success true, so a listener must look at "skipped" to tell the
// two apart.
nlohmann::ordered_json success_payload() { return {{"success", true}}; }
nlohmann::ordered_json skipped_payload() { return {{"skipped", true}, {"success", true}}; }
nlohmann::ordered_json error_payload(const std::string& text) {
  return {{"error", text}, {"success", false}};
}

// The preload's blocking job: sentinel, load, warm-up.
Result<engine::WhisperEngine> load_for_preload(EngineCacheServices& services, const PreloadPlan& plan) {
  auto& log = models_log();
  log.info("[Preload] Loading engine from {} (use_gpu={})", plan.model_path, plan.use_gpu);
  // The bracket lives until the function returns, so the warm-up decode is covered as well as the
  // load.
  engine::GpuSentinelBracket bracket(services.gpu_sentinel, plan.use_gpu);
  const auto started = services.clock.now();
  auto loaded = services.load_engine(std::filesystem::path(plan.model_path), plan.use_gpu);
  const std::chrono::duration<double> took = services.clock.now() - started;
  log.info("[Preload] Engine load took {:.2f}s", took.count());
  // Runs before the engine reaches the slot, so no dictation can borrow it halfway through, and
  // after the timing, so the logged seconds cover the load alone.
  if (loaded) loaded->warmup();
  return loaded;
}

enum class Outcome { Success, Skipped, Error };

// Only a stale result goes round the loop again; a failed load or an exception ends it at once.
// Whichever way the loop ends, the flag is cleared and one completion event is sent.
void run_preload_task(EngineCacheServices& services) {
  auto& log = models_log();
  Outcome outcome = Outcome::Skipped;
  std::string error_text;

  for (int attempt = 1;; ++attempt) {
    // Planned afresh on each pass, so a reload uses the path, GPU setting and generation of that
    // moment. If the user has switched to Parakeet meanwhile, the pass ends as skipped.
    auto decision = plan_preload(services);
    if (auto* reason = std::get_if<std::string>(&decision)) {
      log.info("[Preload] Nothing to preload: {}", *reason);
      outcome = Outcome::Skipped;
      break;
    }
    const auto plan = std::get<PreloadPlan>(std::move(decision));

    // An engine cannot be default-constructed, so the result starts out as an error that the load
    // overwrites.
    Result<engine::WhisperEngine> loaded = std::unexpected(TindlewickError::whisper(""));
    try {
      loaded = load_for_preload(services, plan);
    } catch (const std::exception& e) {
      outcome = Outcome::Error;
      error_text = fmt::format("Spawn blocking failed: {}", e.what());
      break;
    } catch (...) {
      outcome = Outcome::Error;
      error_text = "Spawn blocking failed: unknown failure";
      break;
    }
    if (!loaded) {
      outcome = Outcome::Error;
      error_text = loaded.error().to_string();
      break;
    }

    // If the generation was 7 when planned and has moved on during the load, the engine was built
    // from old settings and is not cached.
    const auto stored = services.cache.store_if_current(std::move(*loaded), plan.generation);
    if (stored == StoreOutcome::Cached) {
      log.info("[Preload] Engine cached successfully");
      outcome = Outcome::Success;
      break;
    }
    // Counts as success because a usable engine is in the slot, even though it is not this one.
    if (stored == StoreOutcome::SlotTaken) {
      log.info("[Preload] Engine already cached by pipeline, discarding preloaded engine");
      outcome = Outcome::Success;
      break;
    }
    if (attempt < kMaxPreloadAttempts) {
      log.info("[Preload] Settings changed during load; discarding stale engine and reloading");
      continue;
    }
    log.warn("[Preload] Settings kept changing during load; giving up after {} attempts",
             kMaxPreloadAttempts);
    outcome = Outcome::Skipped;
    break;
  }

  // Cleared after the store, so a borrower polling the flag keeps waiting while the load runs, and
  // before the event, so a listener that asks for another preload is not turned away as already in
  // progress.
  services.preload_in_flight.store(false, std::memory_order_release);
  switch (outcome) {
    case Outcome::Success:
      services.events.emit("engine-preload-complete", success_payload());
      break;
    case Outcome::Skipped:
      services.events.emit("engine-preload-complete", skipped_payload());
      break;
    case Outcome::Error:
      log.error("[Preload] Engine load failed: {}", error_text);
      services.events.emit("engine-preload-complete", error_payload(error_text));
      break;
  }
}

}  // namespace

WhisperEngineSlot whisper_engine_slot(state::AppState& app) {
  return WhisperEngineSlot(app.whisper_engine_cache, app.engine_generation, app.whisper_engine_loans);
}

EngineCacheServices engine_cache_services(state::AppState& app, EventSink& events, Clock& clock,
                                          engine::GpuSentinel& gpu_sentinel, TaskSpawner spawn,
                                          std::function<void()> preload_parakeet,
                                          runtime::TimerService* state_timers) {
  return EngineCacheServices{
      whisper_engine_slot(app),
      app.preload_in_flight,
      [&app] { return app.whisper_model_path.get(); },
      [&app] {
        // Copies both values out in one read, so the engine kind and the GPU flag belong to the
        // same settings.
        return app.app_settings.with([](const settings::AppSettings& s) {
          return EngineSettings{s.asr_engine, s.use_gpu};
        });
      },
      events,
      clock,
      default_engine_loader(state_timers),
      std::move(spawn),
      gpu_sentinel,
      std::move(preload_parakeet),
  };
}

// With null timers the decoding state stays allocated for as long as the engine lives.
EngineLoader default_engine_loader(runtime::TimerService* state_timers) {
  return [state_timers](const std::filesystem::path& path, bool use_gpu) {
    auto loaded = engine::WhisperEngine::new_with_cpu_fallback(path, use_gpu);
    if (loaded && state_timers != nullptr)
      loaded->release_state_when_idle(*state_timers, kDecodeStateKeptFor);
    return loaded;
  };
}

TaskSpawner detached_thread_spawner() {
  return [](std::function<void()> task) {
    std::thread([task = std::move(task)] {
      // An exception leaving a thread's function would terminate the process, so failures of the
      // task end here as log lines.
      run_guarded("preload thread", [&task] {
        try {
          task();
        } catch (const std::exception& e) {
          models_log().error("[Preload] Task failed: {}", e.what());
        } catch (...) {
          models_log().error("[Preload] Task failed");
        }
      });
    }).detach();
  };
}

std::variant<PreloadPlan, std::string> plan_preload(const EngineCacheServices& services) {
  // Must come before the settings and path are read. Read afterwards, it could pair old settings
  // with a new generation, and the outdated engine would pass as current.
  const auto generation = services.cache.generation();
  const auto settings = services.engine_settings();
  if (settings.asr_engine == AsrEngineKind::Parakeet) return std::string("Parakeet is the active engine");
  auto path = services.model_path();
  if (!path) return std::string("no model loaded");
  if (services.cache.has_engine()) return std::string("engine already cached");
  // The slot is empty while an engine is lent out; loading another copy would
  // double the memory of a model that can be gigabytes large.
  if (services.cache.current_loan_out()) return std::string("engine in use by a transcription");
  return PreloadPlan{std::move(*path), generation, settings.use_gpu};
}

Result<EngineLoan> checkout_engine(EngineCacheServices& services) {
  return borrow_engine(
      services.cache, services.preload_in_flight, services.clock,
      [&]() -> Result<LoadRequest> {
        // Called after the loan has recorded its generation, so a change from here on makes the
        // loaded engine stale on return.
        auto path = services.model_path();
        if (!path) return std::unexpected(TindlewickError::model_not_loaded());
        return LoadRequest{std::filesystem::path(*path), services.engine_settings().use_gpu};
      },
      [&](const LoadRequest& request) { return services.load_engine(request.model_path, request.use_gpu); });
}

StoreOutcome return_engine(EngineCacheServices& services, EngineLoan loan) {
  return services.cache.give_back(std::move(loan), WhenSlotTaken::KeepCached);
}

// This first plan only avoids starting a task for nothing; the task plans again for itself.
void preload_engine(EngineCacheServices& services) {
  auto& log = models_log();
  auto decision = plan_preload(services);
  if (auto* reason = std::get_if<std::string>(&decision)) {
    log.info("[Preload] Skipping Whisper engine preload: {}", *reason);
    services.events.emit("engine-preload-complete", skipped_payload());
    return;
  }
  // Of two simultaneous callers one gets false and starts the task; the other returns without an
  // event of its own, and the running task's completion event serves both.
  if (services.preload_in_flight.exchange(true, std::memory_order_acq_rel)) {
    log.info("[Preload] Already in progress; it will pick up the latest settings");
    return;
  }
  services.events.emit("engine-preload-started", nullptr);
  try {
    services.spawn([&services] { run_preload_task(services); });
  } catch (const std::exception& e) {
    // The task never started: nothing else will clear the flag or report.
    services.preload_in_flight.store(false, std::memory_order_release);
    const auto text = fmt::format("Spawn blocking failed: {}", e.what());
    log.error("[Preload] Engine load failed: {}", text);
    services.events.emit("engine-preload-complete", error_payload(text));
  }
}

void preload_active_engine(EngineCacheServices& services) {
  preload_engine(services);
  if (services.engine_settings().asr_engine == AsrEngineKind::Parakeet && services.preload_parakeet)
    services.preload_parakeet();
}

nlohmann::ordered_json trigger_engine_preload(EngineCacheServices& services) {
  preload_active_engine(services);
  return nullptr;
}

void prepare_decode_state(EngineCacheServices& services) {
  if (services.engine_settings().asr_engine != AsrEngineKind::Whisper) return;
  // Hands out the preparer rather than the engine pointer, since the engine may be borrowed or
  // dropped before the task runs.
  auto preparer = services.cache.inspect([](const engine::WhisperEngine* cached) {
    return cached != nullptr ? std::optional(cached->state_preparer()) : std::nullopt;
  });
  if (!preparer) return;
  services.spawn([preparer = std::move(*preparer)] {
    if (auto made = preparer.prepare(); !made)
      models_log().warn("[Whisper] Could not prepare the decoding state: {}", made.error());
  });
}

void invalidate_engine_cache(EngineCacheServices& services) { services.cache.invalidate(); }

}  // namespace tindlewick::whisper::models
