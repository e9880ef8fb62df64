#pragma once
// The IPC commands of the second engine kind, bound to their services:
//   get_available_parakeet_models            -> [ParakeetModelInfo]
//   delete_parakeet_model {modelKind}        -> null, or the error's text
//   get_asr_engine                           -> "Whisper" | "Parakeet"
//   set_asr_engine {kind}                    -> null
//   download_parakeet_model {modelKind}      -> null, or the error's text
//   trigger_parakeet_preload                 -> null
// The last two are the asynchronous ones: the shell runs them off the main
// thread (the download blocks for as long as it takes).

#include <vector>

#include "ipc/command.h"
#include "parakeet/models.h"

namespace tindlewick::parakeet {

// The services must outlive the commands.
std::vector<ipc::Command> parakeet_commands(const models::ParakeetServices& services);

}  // namespace tindlewick::parakeet
