/*
 * Stands in for the real input backend and forwards calls to it, reaching it through one shared
 * object that is built late. Calls that can report an error go through backend(), which gives
 * failures a single kind; the two that cannot ask the object directly and drop the error.
 */
#include "audio/input_backend_module.h"

#include <utility>

namespace tindlewick::audio {

ModuleInputBackend::ModuleInputBackend(std::filesystem::path module)
    : backend_([module = std::move(module)]() -> Result<std::unique_ptr<InputBackend>> {
        auto entry = TW_TRY(load_module_entry_as<PortAudioEntry>(module, "audio", kPortAudioEntryName));
        return entry();
      }) {}

Result<InputBackend*> ModuleInputBackend::backend() {
  auto backend = backend_.get();
  // Loading can fail with another kind of error, but callers are promised Audio, so the kind is
  // replaced and the message kept.
  if (!backend && backend.error().kind() != TindlewickError::Kind::Audio)
    return std::unexpected(TindlewickError::audio(backend.error().message()));
  return backend;
}

Result<void> ModuleInputBackend::load() {
  TW_TRY(backend());
  return {};
}

Result<std::vector<InputDevice>> ModuleInputBackend::devices() { return TW_TRY(backend())->devices(); }

void ModuleInputBackend::refresh_devices() {
  if (auto backend = backend_.get()) (*backend)->refresh_devices();
}

std::optional<InputDevice> ModuleInputBackend::default_input_device() {
  // A failed load looks the same as having no default device here; devices() is where the caller
  // learns the reason.
  auto backend = backend_.get();
  return backend ? (*backend)->default_input_device() : std::nullopt;
}

Result<InputConfig> ModuleInputBackend::default_input_config(const InputDevice& device) {
  return TW_TRY(backend())->default_input_config(device);
}

Result<std::unique_ptr<InputStream>> ModuleInputBackend::build_input_stream(const InputDevice& device,
                                                                            const InputConfig& config,
                                                                            InputStreamHandler& handler) {
  return TW_TRY(backend())->build_input_stream(device, config, handler);
}

}  // namespace tindlewick::audio
