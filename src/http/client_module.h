#pragma once
// The libcurl client (client_curl.h) as a module of our own,
// tindlewick-curl.so beside the program: libcurl and the two dozen
// libraries under it (Kerberos, LDAP, SSH, HTTP/2...) are loaded when the
// program first sends a request, or when it warms the module after the
// hotkeys, instead of before main. The program holds a ModuleClient in
// their place; tests and benchmarks that send requests in process link
// client_curl.cpp itself.
//
// Threads: as Client; load() from any thread.

#include <filesystem>

#include "core/clock.h"
#include "core/error.h"
#include "core/module_loader.h"
#include "http/client.h"

namespace tindlewick::http {

inline constexpr const char* kCurlModuleName = "tindlewick-curl.so";

// The module's one entry, a C symbol so the program finds it by this name;
// the number changes whenever the signature does. Returns a client the
// caller owns over `clock`, which must outlive it.
inline constexpr const char* kCurlEntryName = "tindlewick_http_client_v1";
using CurlEntry = Client* (*)(Clock& clock);

// A Client that loads the module at `module` on its first request (or on
// load()), once, and sends every request through the client the module
// makes. While the module cannot be loaded, every request fails with
// Kind::Setup and the loader's text ("Cannot load the network module <path>:
// ..."), as when the library cannot set a request up.
class ModuleClient final : public Client {
 public:
  // `clock` must outlive the client.
  ModuleClient(std::filesystem::path module, Clock& clock);

  // Loads the module now (a warm-up, so the first request does not wait for
  // it); the loader's error when it cannot.
  Result<void> load();

  std::expected<void, Failure> send(const Request& request, const ResponseHandlers& handlers) override;

 private:
  LateObject<Client> client_;
};

}  // namespace tindlewick::http
