/*
 * Binds the provider-key functions to named commands, each wrapped to run on the runtime and each
 * reading its arguments as strings. The handlers keep only a reference to the services.
 */
#include "providers/key_commands.h"

#include "core/json_read.h"

namespace tindlewick::providers {

std::vector<ipc::Command> provider_key_commands(KeyServices& services) {
  auto read_string = [](const nlohmann::json& v) { return json_read::read_string(v); };
  std::vector<ipc::Command> commands;
  commands.push_back(ipc::on_runtime(ipc::make_command(
      "set_provider_api_key",
      [&services](std::string provider, std::string api_key) {
        // Arguments are listed below in the order of the handler's parameters; both are strings,
        // so the types would not reveal a swap.
        return set_provider_api_key(services, provider, api_key);
      },
      ipc::required("provider", read_string), ipc::required("apiKey", read_string))));
  commands.push_back(ipc::on_runtime(ipc::make_command(
      "get_provider_has_key",
      [&services](std::string provider) { return get_provider_has_key(services, provider); },
      ipc::required("provider", read_string))));
  commands.push_back(ipc::on_runtime(ipc::make_command(
      "delete_provider_api_key",
      [&services](std::string provider) { return delete_provider_api_key(services, provider); },
      ipc::required("provider", read_string))));
  return commands;
}

}  // namespace tindlewick::providers
