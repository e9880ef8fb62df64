#pragma once
// A model hub on 127.0.0.1 for download and HTTP-client tests: answers GET and
// POST requests for the paths it was told about with a scripted response
// (status, content type, extra headers, literal or generated body, with or
// without a Content-Length, cut off or stalled mid-body, redirects), and logs
// every request with its headers and body. Unknown paths get 404.
//
// Generated bodies are deterministic pseudo-random bytes streamed as they are
// sent, so a test can serve a file of hundreds of megabytes without holding it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tindlewick::test_support {

// A body of `size` bytes: `prefix` followed by pseudo-random bytes from `seed`.
struct GeneratedBody {
  std::uint64_t seed = 1;
  std::uint64_t size = 0;
  std::string prefix;
};

// Fills out[0..n) with bytes [offset, offset + n) of the body.
void fill_generated(const GeneratedBody& body, std::uint64_t offset, char* out, std::size_t n);
std::string generated_bytes(const GeneratedBody& body);
// Lower-case SHA-256 of a generated body, computed by streaming it.
std::string generated_sha256(const GeneratedBody& body);
std::string sha256_hex(std::string_view data);
// The Git-LFS pointer text for a file with this digest and size.
std::string lfs_pointer(std::string_view sha256, std::uint64_t size);

struct MockResponse {
  int status = 200;
  std::string content_type = "application/octet-stream";
  // The body: `generated` when set, else `body`.
  std::string body;
  std::optional<GeneratedBody> generated;
  // Send the body chunked, with no Content-Length.
  bool chunked = false;
  // Announce this Content-Length instead of the true one (only longer lies
  // are possible: the body is cut off where it ends).
  std::optional<std::uint64_t> announced_length;
  // Close the connection after this many body bytes.
  std::optional<std::uint64_t> drop_after;
  // Stop sending after this many body bytes, until release_stalls() or the
  // hub's end, then close the connection.
  std::optional<std::uint64_t> stall_after;
  // For redirects: the Location header.
  std::string location;
  // More header fields, sent as given.
  std::vector<std::pair<std::string, std::string>> headers;
  // Caps the sending rate (bytes per second, 0 = unlimited).
  std::uint64_t bytes_per_second = 0;

  static MockResponse redirect(std::string location, int status = 302) {
    MockResponse r;
    r.status = status;
    r.location = std::move(location);
    r.content_type = "text/plain";
    return r;
  }
  static MockResponse text(int status, std::string body, std::string content_type = "text/plain") {
    MockResponse r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
  }
};

// One request as the hub received it.
struct HubRequest {
  std::string method;
  std::string path;
  // Header fields as received, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of the first header called `name` (case ignored), or nothing.
  std::optional<std::string> header(std::string_view name) const;
};

class MockModelHub {
 public:
  // Starts listening on an ephemeral port of 127.0.0.1.
  MockModelHub();
  ~MockModelHub();
  MockModelHub(const MockModelHub&) = delete;
  MockModelHub& operator=(const MockModelHub&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;

  // Every request for `path` gets `response`.
  void serve(const std::string& path, MockResponse response);
  // The n-th request for `path` gets responses[n]; the last one repeats.
  void serve_sequence(const std::string& path, std::vector<MockResponse> responses);

  // Paths requested so far, in order.
  std::vector<std::string> requests() const;
  // The requests themselves, in order.
  std::vector<HubRequest> received() const;
  int request_count(const std::string& path) const;

  // Waits (real time, bounded) until some response has stalled.
  bool wait_for_stall(std::chrono::milliseconds timeout);
  void release_stalls();

 private:
  struct Route {
    std::vector<MockResponse> responses;
    std::size_t next = 0;
  };

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stall_cv_;
  std::map<std::string, Route> routes_;  // guarded by mutex_
  std::vector<HubRequest> requests_;     // guarded by mutex_
  int stalled_ = 0;                      // guarded by mutex_
  bool released_ = false;                // guarded by mutex_
};

}  // namespace tindlewick::test_support
