/*
 * Answers the settings commands' engine requests by passing each one to the Whisper modules or to
 * those of the second engine kind. Both service records are held by reference and nothing is
 * remembered here except the GPU presence given at construction, so cache and file answers hold
 * for the moment of the call only.
 */
#include "settings_commands/engine_controls_models.h"

#include "whisper/engine.h"

namespace tindlewick::settings_commands {

void ModelsEngineControls::invalidate_whisper_engine() { whisper_.engines.cache.invalidate(); }

void ModelsEngineControls::invalidate_parakeet_engine() {
  // One generation counts for both kinds; the cached Whisper engine stays.
  whisper_.engines.cache.bump_generation();
  (void)parakeet_.cache.take();
}

std::optional<GpuInfo> ModelsEngineControls::cached_whisper_gpu_info() {
  // The facts are copied into a GpuInfo inside the callback, so no pointer to the engine leaves
  // the cache's hold.
  return whisper_.engines.cache.inspect(
      [](const whisper::engine::WhisperEngine* engine) -> std::optional<GpuInfo> {
        if (engine == nullptr) return std::nullopt;
        return GpuInfo{engine->use_gpu(), engine->backend(), engine->flash_attn(), engine->cpu_fallback()};
      });
}

std::optional<std::string> ModelsEngineControls::whisper_backend_without_engine() {
  // Without a GPU every load ends on the CPU, whatever the setting asks.
  if (gpu_ == whisper::engine::GpuPresence::Absent) return std::string(whisper::engine::kCpuBackend);
  // With a GPU present, where an engine ends up is known only after a load, so no backend is
  // named.
  return std::nullopt;
}

bool ModelsEngineControls::parakeet_model_downloaded() { return parakeet::models::is_downloaded(parakeet_); }

void ModelsEngineControls::preload_parakeet_engine() { parakeet::models::preload_parakeet_engine(parakeet_); }

std::optional<WhisperModelType> ModelsEngineControls::pick_multilingual_replacement(WhisperModelType model) {
  return whisper::models::pick_multilingual_replacement(whisper_.folders, model);
}

Result<void> ModelsEngineControls::set_whisper_model(WhisperModelType model) {
  return whisper::models::set_whisper_model(whisper_, model);
}

}  // namespace tindlewick::settings_commands
