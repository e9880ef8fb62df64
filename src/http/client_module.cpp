#include "http/client_module.h"

#include <memory>
#include <utility>

namespace tindlewick::http {

ModuleClient::ModuleClient(std::filesystem::path module, Clock& clock)
    : client_([module = std::move(module), &clock]() -> Result<std::unique_ptr<Client>> {
        auto entry = TW_TRY(load_module_entry_as<CurlEntry>(module, "network", kCurlEntryName));
        return std::unique_ptr<Client>(entry(clock));
      }) {}

Result<void> ModuleClient::load() {
  TW_TRY(client_.get());
  return {};
}

std::expected<void, Failure> ModuleClient::send(const Request& request, const ResponseHandlers& handlers) {
  auto client = client_.get();
  if (!client)
    return std::unexpected(
        Failure(Error{.kind = Error::Kind::Setup, .text = client.error().message(), .url = request.url}));
  return (*client)->send(request, handlers);
}

}  // namespace tindlewick::http
