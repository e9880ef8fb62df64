#pragma once
// The IPC commands of the Whisper model files and the engine preload:
//   get_available_models       -> list of ModelInfo in display order
//   get_current_model          -> text or null
//   set_whisper_model {modelType} -> null, or the error's display text
//   delete_model {modelType}   -> null, or the error's display text
//   get_whisper_cpu_supported  -> true
//   trigger_engine_preload     -> null (the preload runs in the background)

#include <vector>

#include "ipc/command.h"
#include "whisper/models.h"

namespace tindlewick::whisper::models {

// Bound to `services`, which must outlive the commands.
std::vector<ipc::Command> model_commands(ModelServices& services);

}  // namespace tindlewick::whisper::models
