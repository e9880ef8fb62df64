#pragma once
// The backend client's IPC commands, all run on the worker pool:
//   send_for_processing {rawText, mode, llmProvider, llmModel} -> ProcessResponse
//   get_modes -> [Mode]
//   submit_beta_feedback {email, name, category, subject, description} -> BetaFeedbackResponse
// A failure rejects with the error's text ("Cloud error: ...").

#include <vector>

#include "cloud/cloud_services.h"
#include "ipc/command.h"

namespace tindlewick::cloud {

// Bound to `services`, which must outlive the commands.
std::vector<ipc::Command> cloud_commands(CloudServices& services);

}  // namespace tindlewick::cloud
