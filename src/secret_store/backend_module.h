#pragma once
// The libsecret backend (backend_libsecret.h) as a module of our own,
// tindlewick-secret.so beside the program: libsecret and libgcrypt under it
// are loaded when the program first reads or writes a secret, or when it
// warms the module after the hotkeys, instead of before main. The program
// holds a ModuleBackend in their place; tests that use the keyring in
// process link backend_libsecret.cpp itself.
//
// Threads: as Backend; load() from any thread.

#include <filesystem>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/module_loader.h"
#include "secret_store/backend.h"

namespace tindlewick::secret_store {

inline constexpr const char* kLibsecretModuleName = "tindlewick-secret.so";

// The module's one entry, a C symbol so the program finds it by this name;
// the number changes whenever the signature does. Returns the backend of
// `service`, which the caller owns.
inline constexpr const char* kLibsecretEntryName = "tindlewick_secret_store_v1";
using LibsecretEntry = Backend* (*)(const std::string& service);

// A Backend that loads the module at `module` on its first call (or on
// load()), once, and hands every call to the backend of `service` it makes.
// While the module cannot be loaded the keyring is as unusable: `get` reads
// none, `remove` does nothing, and `set` fails with the loader's text
// ("Cannot load the keyring module <path>: ...").
class ModuleBackend final : public Backend {
 public:
  ModuleBackend(std::filesystem::path module, std::string service = std::string(kService));

  // Loads the module now (a warm-up); the loader's error when it cannot.
  Result<void> load();

  std::optional<std::string> get(std::string_view account) override;
  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override;
  void remove(std::string_view account) override;

 private:
  LateObject<Backend> backend_;
};

}  // namespace tindlewick::secret_store
