#pragma once
// The reference backend: a small real server that speaks the contract of the
// maker's backend (processing, modes, feedback, account claims and the
// browser sign-in, telemetry and crash intake, the update feed and the
// changelog) over cpp-httplib and SQLite, so the whole program runs and is
// tested locally. It is a development and test server, not a hosted service:
// it binds only to loopback addresses and its sign-in page signs anybody in
// as a test user without a password.
//
// The program `tindlewick-backend` and the tests both use this class:
//
//   auto server = backend_server::BackendServer::start({});   // a free port
//   setenv("TINDLEWICK_BACKEND_URL", (*server)->origin().c_str(), 1);
//
// Thread-safety: `start` and the destructor from one thread; every other
// method from any thread while the server runs. Requests are served by a
// pool of worker threads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/rewriter.h"
#include "backend/store.h"
#include "core/clock.h"

namespace httplib {
class Server;
}

namespace tindlewick::backend_server {

struct ServerContext;

struct ServerOptions {
  // A loopback address ("127.0.0.1", any other of 127.0.0.0/8, "::1" or
  // "localhost"); others are refused (backend/loopback.h).
  std::string host = "127.0.0.1";
  // 0: a free port chosen by the system (see `port()`).
  int port = 0;
  // The SQLite database; ":memory:" keeps everything in this process only.
  std::string database_path = ":memory:";
  // The folder of the update feed and the changelog (backend/site_files.h);
  // none: no update is offered and no changelog exists.
  std::optional<std::filesystem::path> files_dir;
  // Where /api/process forwards to; none: the built-in echo rewriter.
  std::optional<ProviderConfig> provider;
  // Larger request bodies are refused with 413 before they are read.
  std::size_t max_body_bytes = 1 << 20;
  // How long a claim (link, setup code, browser sign-in) stays redeemable.
  std::chrono::seconds claim_ttl{600};
  // The user the sign-in page offers.
  std::string test_user_email = "tester@example.com";
  std::string test_user_name = "Test User";
  // Keep every request (method, target, headers, body) for `requests()`.
  // Tests only: the journal holds secrets as they were sent.
  bool record_requests = false;
  // The time of claims and stored records; null means the system clock.
  Clock* clock = nullptr;
  int worker_threads = 8;
  // A request must arrive whole (line, headers, body) within this long of its
  // first byte; a slower one is answered 408 and its connection closed, so
  // that slow senders cannot hold every worker (backend/deadline_server.h).
  // Real time.
  std::chrono::milliseconds request_timeout{10000};
};

// One request as it arrived (see ServerOptions::record_requests).
struct RecordedRequest {
  std::string method;
  std::string path;
  // The request target as sent, with its query.
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first value of the header `name` (any letter case), if sent.
  std::optional<std::string> header(std::string_view name) const;
};

// A scripted answer that replaces what the service would say, for clients'
// error paths (a status, an HTML page, a body that is not the record,
// particular request-id headers). Only these headers are sent.
struct CannedResponse {
  CannedResponse(int status = 200, std::string body = {}, std::string content_type = "application/json",
                 std::vector<std::pair<std::string, std::string>> headers = {})
      : status(status),
        body(std::move(body)),
        content_type(std::move(content_type)),
        headers(std::move(headers)) {}

  int status;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

class BackendServer {
 public:
  // Opens the database, binds and starts serving before it returns. Fails
  // with a message when the host is not loopback, the port is taken, the
  // database cannot be opened or the provider URL is not allowed.
  static std::expected<std::unique_ptr<BackendServer>, std::string> start(ServerOptions options);
  // Stops serving and waits for the worker threads.
  ~BackendServer();
  BackendServer(const BackendServer&) = delete;
  BackendServer& operator=(const BackendServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>": the value for TINDLEWICK_BACKEND_URL.
  std::string origin() const;

  // What the service keeps, for tests and development tools.
  Store& store() { return *store_; }
  const ServerOptions& options() const { return options_; }

  // The test user of the options (created at start).
  User test_user();
  // Links `machine_id` to the test user at once and returns its user token.
  std::string issue_user_token(const std::string& machine_id = "test-machine");
  // A claim for the test user as the sign-in page would make it.
  IssuedClaim create_claim();

  // The next `times` requests for `path` (exact, without query) get
  // `response` instead of the service's answer; they still reach the journal.
  void answer_next(const std::string& path, CannedResponse response, int times = 1);

  // The requests kept so far, oldest first (record_requests only).
  std::vector<RecordedRequest> requests() const;
  // Requests for `path` answered so far (always counted).
  int answered(const std::string& path) const;
  // Waits (real time, at most `timeout`) until `count` requests for `path`
  // have been answered; false on time-out. For fire-and-forget senders.
  bool wait_for_answered(const std::string& path, int count, std::chrono::milliseconds timeout) const;

  struct Routes;

 private:
  BackendServer() = default;

  ServerOptions options_;
  Clock* clock_ = nullptr;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Rewriter> rewriter_;
  std::unique_ptr<ServerContext> context_;
  std::unique_ptr<httplib::Server> http_;
  std::thread listener_;
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable answered_cv_;
  std::map<std::string, std::vector<CannedResponse>> canned_;  // guarded by mutex_
  std::vector<RecordedRequest> journal_;                       // guarded by mutex_
  std::map<std::string, int> answered_;                        // guarded by mutex_
};

}  // namespace tindlewick::backend_server
