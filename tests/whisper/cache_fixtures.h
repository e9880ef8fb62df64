#pragma once
// Fixtures of the model and engine-cache suites: the shared-state fields the
// cache and the model operations use, a loader that counts, gates and scripts
// loads (each load is a real load of the generated random model), a spawner
// whose threads the test joins, and a capture of the models log.

#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/recording_event_sink.h"
#include "whisper/engine_cache.h"
#include "whisper/engine_fixtures.h"
#include "whisper/models.h"
#include "whisper/models_log.h"

namespace tindlewick::whisper::models::test {

// Records what it was asked to load; each load really loads the generated
// random model on the CPU (whatever path was asked), so engines are genuine.
class ScriptedLoader {
 public:
  struct Request {
    std::string path;
    bool use_gpu;
  };

  // Runs inside each load, before it returns (1-based load number).
  std::function<void(int)> during_load;
  // Makes loads fail with this error instead.
  std::optional<TindlewickError> failure;
  // Makes loads throw.
  bool throw_instead = false;

  // While closed, loads block until `open_gate`.
  void close_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = false;
  }
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      gate_open_ = true;
    }
    cv_.notify_all();
  }
  // Waits until `n` loads have started.
  void wait_for_loads_started(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return started_ >= n; });
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int loads() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(requests_.size());
  }

  EngineLoader loader() {
    return [this](const std::filesystem::path& path, bool use_gpu) -> Result<engine::WhisperEngine> {
      int number;
      {
        std::unique_lock lock(mutex_);
        requests_.push_back({path.string(), use_gpu});
        number = ++started_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return gate_open_; });
      }
      if (throw_instead) throw std::runtime_error("loader exploded");
      if (during_load) during_load(number);
      if (failure) return std::unexpected(*failure);
      return engine::WhisperEngine::load(engine::test::random_model(), false);
    };
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool gate_open_ = true;
  int started_ = 0;
  std::vector<Request> requests_;
};

// Starts each task on its own thread; join_all waits for all of them.
class JoinableSpawner {
 public:
  ~JoinableSpawner() { join_all(); }
  TaskSpawner spawner() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back(std::move(task));
      ++spawned_;
    };
  }
  void join_all() {
    for (;;) {
      std::thread t;
      {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) return;
        t = std::move(threads_.back());
        threads_.pop_back();
      }
      t.join();
    }
  }
  int spawned() const {
    std::lock_guard lock(mutex_);
    return spawned_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;
  int spawned_ = 0;
};

// The models log's lines, debug level and up, for the lifetime of the object.
class CapturedModelsLog {
 public:
  test_support::LogCapture& operator*() { return capture_; }
  test_support::LogCapture* operator->() { return &capture_; }

 private:
  static spdlog::logger& at_debug(spdlog::logger& log) {
    log.set_level(spdlog::level::debug);
    return log;
  }
  test_support::LogCapture capture_{at_debug(models_log())};
};

// The shared-state fields of the cache and the model operations, each under
// its own lock, with services wired to them.
struct FakeWhisperState {
  EngineSlotFields<engine::WhisperEngine> cache_fields;
  WhisperEngineSlot cache = cache_fields.view();
  std::atomic<bool> preload_in_flight{false};
  mutable std::mutex mutex;
  std::optional<std::string> model_path;
  EngineSettings engine_settings;
  WhisperModelType selected_model = WhisperModelType::TinyEn;
  int saves = 0;
  bool parakeet_downloaded = false;
  int parakeet_preloads = 0;

  test_support::RecordingEventSink events;
  test_support::FakeClock clock;
  ScriptedLoader loader;
  JoinableSpawner spawner;
  engine::GpuSentinel sentinel{std::nullopt, engine::GpuPresence::Available};

  // Services over these fields; `other_clock` and `other_sentinel` replace the
  // fixture's own.
  EngineCacheServices engine_services(Clock* other_clock = nullptr,
                                      engine::GpuSentinel* other_sentinel = nullptr) {
    return EngineCacheServices{
        cache,
        preload_in_flight,
        [this] {
          std::lock_guard lock(mutex);
          return model_path;
        },
        [this] {
          std::lock_guard lock(mutex);
          return engine_settings;
        },
        events,
        other_clock ? *other_clock : clock,
        loader.loader(),
        spawner.spawner(),
        other_sentinel ? *other_sentinel : sentinel,
        [this] {
          std::lock_guard lock(mutex);
          ++parakeet_preloads;
        },
    };
  }

  void set_model_path(std::optional<std::string> path) {
    std::lock_guard lock(mutex);
    model_path = std::move(path);
  }
  void set_engine(AsrEngineKind kind) {
    std::lock_guard lock(mutex);
    engine_settings.asr_engine = kind;
  }
};

}  // namespace tindlewick::whisper::models::test
