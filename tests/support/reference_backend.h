#pragma once
// The reference backend (backend/server.h) for one test: started on a free
// port of 127.0.0.1 with an in-memory database, a files folder of its own
// (update feed and changelog) and the request journal on; stopped with the
// object. Any suite can use it:
//
//   test_support::ReferenceBackend backend;
//   cloud::CloudServices cloud{state, http, backend.origin()};  // components take the address
//   test_support::ScopedBackendUrl url(backend.origin());   // a started program reads TINDLEWICK_BACKEND_URL
//   ... run the code under test ...
//   EXPECT_TRUE(backend.server().wait_for_answered("/api/telemetry", 1, 5s));
//   auto rows = backend.server().store().telemetry();
//
// Construction throws std::runtime_error when the server cannot start.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/server.h"
#include "support/temp_dir.h"

namespace tindlewick::test_support {

class ReferenceBackend {
 public:
  // `adjust` may change the options before the start (clock, provider,
  // limits, a database file); the files folder is already set.
  explicit ReferenceBackend(const std::function<void(backend_server::ServerOptions&)>& adjust = {});

  backend_server::BackendServer& server() { return *server_; }
  backend_server::BackendServer* operator->() { return server_.get(); }
  std::string origin() const { return server_->origin(); }

  // The files folder: updates/, updates/beta/, updates/files/, changelog/.
  const std::filesystem::path& files_dir() const { return files_.path(); }
  // Writes `content` to `relative` under the files folder, creating folders.
  void write_file(const std::filesystem::path& relative, std::string_view content) const;

 private:
  TempDir files_;
  std::unique_ptr<backend_server::BackendServer> server_;
};

// Sets TINDLEWICK_BACKEND_URL for the lifetime of the object and puts back
// what was there before.
class ScopedBackendUrl {
 public:
  explicit ScopedBackendUrl(const std::string& value);
  ~ScopedBackendUrl();
  ScopedBackendUrl(const ScopedBackendUrl&) = delete;
  ScopedBackendUrl& operator=(const ScopedBackendUrl&) = delete;

 private:
  std::optional<std::string> previous_;
};

// What the signed-in page offers.
struct SignedInPage {
  std::string claim_link;  // "tindlewick://claim?token=..."
  // "XXXXXX", offered only to a sign-in without a nonce.
  std::optional<std::string> setup_code;
  std::string page;  // the whole page, escaped as sent
};

// Acts as the user's browser on the sign-in page at `url` (as the
// application opens it): loads the form and submits it with its prefilled
// fields (or `email` instead). Fails with the status and page text.
std::expected<SignedInPage, std::string> follow_signin_page(const std::string& url,
                                                            std::optional<std::string> email = std::nullopt);

}  // namespace tindlewick::test_support
