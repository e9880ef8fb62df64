/*
 * Answers POST requests over loopback from a background thread while a test steers the replies.
 * The handler logs the request and copies the current reply under one mutex, then builds the
 * response from that copy with the mutex free. A stalling reply instead parks the handler on the
 * condition variable until release() or the destructor wakes it.
 */
#include "support/mock_llm_provider.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <stdexcept>

namespace tindlewick::test_support {
namespace {

// Entries cpp-httplib adds to the parsed headers that no client sent.
bool is_server_annotation(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return std::nullopt;
}

MockLlmProvider::MockLlmProvider() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_timeout(1);
  // Large bodies are read whole here; the client under test decides limits.
  server_->set_payload_max_length(64ull << 20);
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    ScriptedReply reply;
    {
      // Logging and copying the reply share one lock, so once a request shows in requests() a
      // later reply_with() cannot change its answer.
      std::unique_lock lock(mutex_);
      RecordedRequest recorded{request.method, request.path, {}, request.body};
      for (const auto& [name, value] : request.headers)
        if (!is_server_annotation(name)) recorded.headers.emplace_back(name, value);
      requests_.push_back(std::move(recorded));
      reply = reply_;
      if (reply.stall) {
        ++stalled_;
        cv_.notify_all();
        // Waiting gives up the mutex, so release() and other requests still get through. released_
        // stays true afterwards, so a later stalling reply gets its 503 at once.
        cv_.wait(lock, [this] { return released_; });
        response.status = 503;
        return;
      }
    }
    response.status = reply.status;
    if (reply.filler_size) reply.body.assign(*reply.filler_size, 'x');
    if (!reply.drop_after) {
      response.set_content(reply.body, reply.content_type);
      return;
    }
    // The provider runs after this handler has returned, when the local reply is gone, so the
    // lambda shares ownership of the body.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    const std::size_t sent = std::min<std::size_t>(*reply.drop_after, body->size());
    response.set_content_provider(body->size(), reply.content_type,
                                  [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    // With a body of 10 bytes and drop_after 4, the first call
                                    // writes bytes 0 to 3 and the next, at offset 4, ends the
                                    // transfer with 6 announced bytes unsent.
                                    if (offset >= sent) return false;  // closes the connection
                                    return sink.write(body->data() + offset, sent - offset);
                                  });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("mock provider: cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MockLlmProvider::~MockLlmProvider() {
  // Must come first: a handler still parked on cv_ would keep the listening thread from finishing,
  // and join() would hang.
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string MockLlmProvider::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void MockLlmProvider::reply_with(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::vector<RecordedRequest> MockLlmProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool MockLlmProvider::wait_for_stall(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return stalled_ > 0; });
}

void MockLlmProvider::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  cv_.notify_all();
}

}  // namespace tindlewick::test_support
