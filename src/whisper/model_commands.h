#pragma once
// The IPC commands of the Whisper model files and the engine preload:
//   get_available_models       -> list of ModelInfo in display order
//   get_current_model          -> text or null
//   set_whisper_model {modelType} -> null, or the error's display text
//   delete_model {modelType}   -> null, or the error's display text
//   download_model {modelType} -> the model file's path, or the error's display
//                                 text (runs on the worker pool: it blocks on
//                                 the network and the disk)
//   get_models_dir             -> the models folder's path (created when missing),
//                                 or the error's display text (worker pool: disk)
//   get_whisper_cpu_supported  -> true
//   trigger_engine_preload     -> null (the preload runs in the background)

#include <vector>

#include "ipc/command.h"
#include "whisper/model_download.h"
#include "whisper/models.h"

namespace tindlewick::whisper::models {

// Bound to `services` and `downloads`, which must outlive the commands.
std::vector<ipc::Command> model_commands(ModelServices& services, const DownloadModelServices& downloads);

}  // namespace tindlewick::whisper::models
