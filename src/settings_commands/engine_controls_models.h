#pragma once
// EngineControls over the engines' own modules: the Whisper engine cache and
// model files (whisper/engine_cache.h, whisper/models.h) and the second
// engine kind's cache, files and preload (parakeet/models.h).

#include "parakeet/models.h"
#include "settings_commands/engine_controls.h"
#include "whisper/engine.h"
#include "whisper/engine_cache.h"
#include "whisper/models.h"

namespace tindlewick::settings_commands {

class ModelsEngineControls final : public EngineControls {
 public:
  // Both service records must outlive this object. `gpu`: whether Whisper
  // work of this process can run on a GPU at all (engine::gpu_presence()).
  ModelsEngineControls(whisper::models::ModelServices& whisper_models,
                       const parakeet::models::ParakeetServices& parakeet, whisper::engine::GpuPresence gpu)
      : whisper_(whisper_models), parakeet_(parakeet), gpu_(gpu) {}

  void invalidate_whisper_engine() override;
  void invalidate_parakeet_engine() override;
  std::optional<GpuInfo> cached_whisper_gpu_info() override;
  std::optional<std::string> whisper_backend_without_engine() override;
  bool parakeet_model_downloaded() override;
  void preload_parakeet_engine() override;
  std::optional<WhisperModelType> pick_multilingual_replacement(WhisperModelType model) override;
  Result<void> set_whisper_model(WhisperModelType model) override;

 private:
  whisper::models::ModelServices& whisper_;
  const parakeet::models::ParakeetServices& parakeet_;
  whisper::engine::GpuPresence gpu_;
};

}  // namespace tindlewick::settings_commands
