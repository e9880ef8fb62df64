/*
 * Every operation first asks backend_ for the real backend, which the constructor's lambda makes
 * by loading the module and calling its entry. Each one then turns a failed load into its own form
 * of failure.
 */
#include "secret_store/backend_module.h"

#include <utility>

namespace tindlewick::secret_store {

ModuleBackend::ModuleBackend(std::filesystem::path module, std::string service)
    : backend_(
          [module = std::move(module), service = std::move(service)]() -> Result<std::unique_ptr<Backend>> {
            auto entry = TW_TRY(load_module_entry_as<LibsecretEntry>(module, "keyring", kLibsecretEntryName));
            // The entry returns a raw pointer that the caller owns; wrapping it at once settles
            // who deletes it.
            return std::unique_ptr<Backend>(entry(service));
          }) {}

Result<void> ModuleBackend::load() {
  TW_TRY(backend_.get());
  return {};
}

std::optional<std::string> ModuleBackend::get(std::string_view account) {
  auto backend = backend_.get();
  return backend ? (*backend)->get(account) : std::nullopt;
}

std::expected<void, std::string> ModuleBackend::set(std::string_view account, std::string_view secret) {
  auto backend = backend_.get();
  if (!backend) return std::unexpected(backend.error().message());
  return (*backend)->set(account, secret);
}

void ModuleBackend::remove(std::string_view account) {
  if (auto backend = backend_.get()) (*backend)->remove(account);
}

}  // namespace tindlewick::secret_store
