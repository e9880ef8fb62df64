#pragma once
// A language-model provider on 127.0.0.1 for request tests: it records every
// request it receives (method, path, headers as sent, body) and answers each
// with the next scripted reply: a status with a body, a body of a given size,
// a body cut off mid-way by a dropped connection, or no answer at all until
// the server is released (a stall). One server stands for OpenAI or Anthropic
// alike; the path tells them apart.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tindlewick::test_support {

struct RecordedRequest {
  std::string method;
  std::string path;
  // Every header the client sent, with its name as sent, in the order the
  // server's parser keeps them (sorted by name, case-insensitively).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the header `name` (case-insensitive), if sent once or more.
  std::optional<std::string> header(const std::string& name) const;
};

struct ScriptedReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // When set, the body is this many bytes of 'x' (for size caps).
  std::optional<std::uint64_t> filler_size;
  // Announce the full length but close the connection after this many bytes.
  std::optional<std::uint64_t> drop_after;
  // Send nothing until release() or the server's end.
  bool stall = false;

  static ScriptedReply json(int status, std::string body) {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
};

class MockLlmProvider {
 public:
  // Starts listening on an ephemeral port of 127.0.0.1.
  MockLlmProvider();
  ~MockLlmProvider();
  MockLlmProvider(const MockLlmProvider&) = delete;
  MockLlmProvider& operator=(const MockLlmProvider&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;

  // Every POST gets `reply` from now on (any path).
  void reply_with(ScriptedReply reply);

  std::vector<RecordedRequest> requests() const;
  // Waits (real time, bounded) until a request is stalled.
  bool wait_for_stall(std::chrono::milliseconds timeout);
  void release();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  ScriptedReply reply_;                    // guarded by mutex_
  std::vector<RecordedRequest> requests_;  // guarded by mutex_
  int stalled_ = 0;                        // guarded by mutex_
  bool released_ = false;                  // guarded by mutex_
};

}  // namespace tindlewick::test_support
