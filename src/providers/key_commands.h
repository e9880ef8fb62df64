#pragma once
// The provider-key commands of the main window's provider settings:
//   set_provider_api_key     {provider, apiKey} -> null
//   get_provider_has_key     {provider}         -> boolean
//   delete_provider_api_key  {provider}         -> null
// A failure rejects the call with "Provider error: {message}". They run on the
// worker pool because every one of them waits on the keyring.

#include <vector>

#include "ipc/command.h"
#include "providers/provider_keys.h"

namespace tindlewick::providers {

// The three commands bound to `services`, which must outlive them.
std::vector<ipc::Command> provider_key_commands(KeyServices& services);

}  // namespace tindlewick::providers
