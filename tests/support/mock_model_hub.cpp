/*
 * Serves scripted HTTP responses from a background thread and builds reproducible test bodies with
 * their digests. Under one mutex the handler logs the request and copies the route's next
 * response, then works on that copy unlocked. Plain bodies are handed over whole, while generated,
 * paced, chunked, cut or stalled ones are streamed by a callback that works out each piece from
 * its offset. fill_generated() feeds both that callback and generated_sha256(), so a download can
 * be checked against a digest without storing the body.
 */
#include "support/mock_model_hub.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "core/ascii.h"

namespace tindlewick::test_support {
namespace {

// Keeps no state: the same input gives the same word, which lets a body be read from any offset.
// The arithmetic relies on unsigned wrap-around.
std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::string to_hex(const unsigned char* data, unsigned int n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

constexpr std::size_t kSendPiece = 256 * 1024;

}  // namespace

void fill_generated(const GeneratedBody& body, std::uint64_t offset, char* out, std::size_t n) {
  std::size_t i = 0;
  // The prefix first.
  while (i < n && offset + i < body.prefix.size()) {
    out[i] = body.prefix[offset + i];
    ++i;
  }
  // Then 8-byte words of the generator, each a pure function of its index.
  while (i < n) {
    const std::uint64_t pos = offset + i;
    // Words are numbered from the start of the whole body, so a prefix covers generated bytes
    // rather than shifting them. Without a prefix, offset 13 and n 6 take 3 bytes from byte 5 of
    // word 1, then 3 from the start of word 2, so the result is the same however a body is split
    // into calls.
    const std::uint64_t word = splitmix64(body.seed * 0x100000001B3ULL + pos / 8);
    const std::size_t within = pos % 8;
    const std::size_t take = std::min<std::size_t>(8 - within, n - i);
    std::memcpy(out + i, reinterpret_cast<const char*>(&word) + within, take);
    i += take;
  }
}

std::string generated_bytes(const GeneratedBody& body) {
  std::string out(body.size, '\0');
  fill_generated(body, 0, out.data(), out.size());
  return out;
}

std::string generated_sha256(const GeneratedBody& body) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  // Hashes at most 1 MiB at a time, so memory use does not grow with the body: 2.5 MiB takes
  // rounds of 1, 1 and 0.5 MiB. A size of 0 skips the loop and yields the digest of empty input.
  for (std::uint64_t offset = 0; offset < body.size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), body.size - offset));
    fill_generated(body, offset, buffer.data(), n);
    EVP_DigestUpdate(ctx, buffer.data(), n);
    offset += n;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, md.data(), &length);
  EVP_MD_CTX_free(ctx);
  return to_hex(md.data(), length);
}

std::string sha256_hex(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), md.data(), &length, EVP_sha256(), nullptr);
  return to_hex(md.data(), length);
}

std::string lfs_pointer(std::string_view sha256, std::uint64_t size) {
  return "version https://git-lfs.github.com/spec/v1\noid sha256:" + std::string(sha256) + "\nsize " +
         std::to_string(size) + "\n";
}

std::optional<std::string> HubRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

MockModelHub::MockModelHub() : server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_timeout(1);
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    MockResponse spec;
    {
      std::lock_guard lock(mutex_);
      HubRequest seen{request.method, request.path, {}, request.body};
      for (const auto& [name, value] : request.headers) seen.headers.emplace_back(name, value);
      // Logged before the lookup, so requests that end in a 404 are counted too.
      requests_.push_back(std::move(seen));
      auto it = routes_.find(request.path);
      if (it == routes_.end()) {
        response.status = 404;
        response.set_content("Entry not found", "text/plain");
        return;
      }
      Route& route = it->second;
      // The index stops at the last response while next goes on counting: with 3 responses, the
      // fifth request finds next at 4 and gets index 2.
      spec = route.responses[std::min(route.next, route.responses.size() - 1)];
      ++route.next;
    }
    response.status = spec.status;
    if (!spec.location.empty()) response.set_header("Location", spec.location);
    for (const auto& [name, value] : spec.headers) response.set_header(name, value);

    const bool generated = spec.generated.has_value();
    const std::uint64_t true_size = generated ? spec.generated->size : spec.body.size();
    if (!generated && !spec.chunked && !spec.announced_length && !spec.drop_after && !spec.stall_after &&
        spec.bytes_per_second == 0) {
      response.set_content(spec.body, spec.content_type);
      return;
    }
    // Bytes actually sent before the connection is closed.
    std::uint64_t send_limit = true_size;
    // The smaller limit wins. With both set, stall_after still decides how the body ends, so the
    // sender stalls at the cut instead of closing at once.
    if (spec.drop_after) send_limit = std::min(send_limit, *spec.drop_after);
    if (spec.stall_after) send_limit = std::min(send_limit, *spec.stall_after);

    auto body = std::make_shared<MockResponse>(std::move(spec));
    auto started = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    // Writes the piece at `offset`; false closes the connection.
    auto send = [this, body, send_limit, true_size, started](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= send_limit) {
        // A stall needs bytes left to send, so a stall_after at or past the true size has no
        // effect here.
        if (body->stall_after && offset < true_size) {
          std::unique_lock lock(mutex_);
          ++stalled_;
          stall_cv_.notify_all();
          stall_cv_.wait(lock, [this] { return released_; });
          return false;
        }
        if (offset < true_size) return false;  // dropped mid-body
        // The body has ended but more was promised: with 10 bytes and announced_length 15, the
        // call at offset 10 closes the connection 5 bytes short.
        if (body->announced_length && offset < *body->announced_length) return false;
        // Without a Content-Length, the client learns that the body is complete from the final
        // chunk that done() sends.
        if (body->chunked) sink.done();
        return true;
      }
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kSendPiece, send_limit - offset));
      std::string piece(n, '\0');
      if (body->generated) {
        fill_generated(*body->generated, offset, piece.data(), n);
      } else {
        std::memcpy(piece.data(), body->body.data() + offset, n);
      }
      if (body->bytes_per_second > 0) {
        // Due times count from the start, not from the previous piece, so delays in writing do not
        // add up. At 1 MiB per second, the 256 KiB pieces are due after 0.25 s, 0.5 s and so on.
        const auto due = *started + std::chrono::nanoseconds(static_cast<std::int64_t>(
                                        (offset + n) * 1e9 / static_cast<double>(body->bytes_per_second)));
        std::this_thread::sleep_until(due);
      }
      return sink.write(piece.data(), piece.size());
    };
    if (body->chunked) {
      response.set_chunked_content_provider(
          body->content_type,
          [send](std::size_t offset, httplib::DataSink& sink) { return send(offset, sink); });
    } else {
      const std::uint64_t announced = body->announced_length.value_or(true_size);
      response.set_content_provider(
          static_cast<std::size_t>(announced), body->content_type,
          [send](std::size_t offset, std::size_t, httplib::DataSink& sink) { return send(offset, sink); });
    }
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("mock model hub: cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MockModelHub::~MockModelHub() {
  // Wakes stalled senders first; one still waiting would keep the server thread alive and join()
  // would block.
  release_stalls();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string MockModelHub::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void MockModelHub::serve(const std::string& path, MockResponse response) {
  serve_sequence(path, {std::move(response)});
}

// The list must not be empty, as the handler picks its index using size() - 1. Setting a path
// again replaces its route and restarts the count at 0.
void MockModelHub::serve_sequence(const std::string& path, std::vector<MockResponse> responses) {
  std::lock_guard lock(mutex_);
  routes_[path] = Route{std::move(responses), 0};
}

std::vector<std::string> MockModelHub::requests() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& request : requests_) paths.push_back(request.path);
  return paths;
}

std::vector<HubRequest> MockModelHub::received() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int MockModelHub::request_count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                        [&](const auto& request) { return request.path == path; }));
}

// stalled_ is never lowered, so after the first stall this returns true at once, even when that
// stall has been released.
bool MockModelHub::wait_for_stall(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return stall_cv_.wait_for(lock, timeout, [this] { return stalled_ > 0; });
}

void MockModelHub::release_stalls() {
  std::lock_guard lock(mutex_);
  released_ = true;
  stall_cv_.notify_all();
}

}  // namespace tindlewick::test_support
