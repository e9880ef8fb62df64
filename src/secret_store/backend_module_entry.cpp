// The entry of the keyring module (backend_module.h): built into
// tindlewick-secret.so beside backend_libsecret.cpp, never into the program.

#include <string_view>
#include <type_traits>

#include "secret_store/backend_libsecret.h"
#include "secret_store/backend_module.h"

extern "C" __attribute__((visibility("default"))) tindlewick::secret_store::Backend*
tindlewick_secret_store_v1(const std::string& service) {
  return tindlewick::secret_store::make_libsecret_backend(service).release();
}

// The name and the type above are the ones the program looks up.
static_assert(std::string_view(tindlewick::secret_store::kLibsecretEntryName) ==
              "tindlewick_secret_store_v1");
static_assert(
    std::is_same_v<decltype(&tindlewick_secret_store_v1), tindlewick::secret_store::LibsecretEntry>);
