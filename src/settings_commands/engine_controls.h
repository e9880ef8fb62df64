#pragma once
// What the settings commands need of the speech engines: dropping cached
// engines when a setting they were loaded with changes, reading the cached
// engine's GPU facts, the second engine's files and preload, and switching
// the Whisper model when the language needs a multilingual one. The
// production implementation forwards to the engine cache and the model files
// of both engine kinds; tests use a fake. Any thread.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/json_fields.h"
#include "core/value_types.h"

namespace tindlewick::settings_commands {

// The GPU facts of the cached Whisper engine, as the settings window shows
// them. Written as {"gpu_enabled", "backend", "flash_attn", "cpu_fallback"}.
struct GpuInfo {
  bool gpu_enabled = false;
  std::optional<std::string> backend;
  bool flash_attn = false;
  bool cpu_fallback = false;
  bool operator==(const GpuInfo&) const = default;
};

inline constexpr auto kGpuInfoFields = json_fields::record(
    "GpuInfo", json_fields::field("gpu_enabled", &GpuInfo::gpu_enabled),
    json_fields::field("backend", &GpuInfo::backend), json_fields::field("flash_attn", &GpuInfo::flash_attn),
    json_fields::field("cpu_fallback", &GpuInfo::cpu_fallback));

void to_json(nlohmann::ordered_json& j, const GpuInfo& info);

class EngineControls {
 public:
  virtual ~EngineControls() = default;

  // Adds 1 to the engine generation and empties the Whisper engine cache, so
  // an engine out on loan is not put back and the next use loads afresh.
  virtual void invalidate_whisper_engine() = 0;
  // Adds 1 to the engine generation and empties the second engine's cache;
  // the cached Whisper engine stays.
  virtual void invalidate_parakeet_engine() = 0;
  // The cached Whisper engine's GPU facts, read under the cache's lock;
  // nothing when no engine is cached (also while one is out on loan).
  virtual std::optional<GpuInfo> cached_whisper_gpu_info() = 0;
  // Where a Whisper engine would run when none is cached, if that is known
  // without loading one: "CPU" when the process has no usable GPU (a build
  // without a GPU backend, this one), else nothing.
  virtual std::optional<std::string> whisper_backend_without_engine() = 0;

  // The second engine's model files are on disk. Must not take the settings
  // lock: the caller may hold it.
  virtual bool parakeet_model_downloaded() = 0;
  // Starts the second engine's preload in the background; returns at once.
  virtual void preload_parakeet_engine() = 0;

  // A multilingual model to use instead of an English-only one: the sibling
  // when its file is present, else the present multilingual one nearest in
  // size, else nothing.
  virtual std::optional<WhisperModelType> pick_multilingual_replacement(WhisperModelType model) = 0;
  // Selects a downloaded Whisper model: stores it and its path, invalidates
  // the cache, saves the settings and starts a preload.
  virtual Result<void> set_whisper_model(WhisperModelType model) = 0;
};

}  // namespace tindlewick::settings_commands
