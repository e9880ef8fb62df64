// What the server accepts before any route runs: the addresses it listens
// on, and clients that send their request too slowly to be worth a worker.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "backend_fixture.h"

namespace tindlewick::backend_server::testing_support {
namespace {

using namespace std::chrono_literals;

TEST(Loopback, OnlyLoopbackAddressesAreListenedOnOrSpokenToInPlainHttp) {
  const struct {
    std::string host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},  {"127.8.9.10", true},
      {"localhost", true},  {"127.0.0.1.evil", false},
      {"127.evil", false},  {"127.0.0.1.2", false},
      {"127.", false},      {"0.0.0.0", false},
      {"128.0.0.1", false}, {"", false},
  };
  const std::string refusal = "the provider URL must use https (plain http only to a loopback host)";
  for (const auto& c : cases) {
    const auto provider = check_provider_url("http://" + c.host + ":9/v1/chat/completions");
    if (c.loopback)
      EXPECT_EQ(provider, std::nullopt) << c.host;
    else
      EXPECT_NE(provider, std::nullopt) << c.host;
    if (c.loopback || c.host.empty()) continue;
    // Names are never bound to: one that only looks like a loopback address
    // may resolve anywhere.
    ServerOptions options;
    options.host = c.host;
    auto server = BackendServer::start(options);
    ASSERT_FALSE(server) << c.host;
    EXPECT_EQ(server.error(),
              "refusing to listen on " + c.host + ": this is a development and test server, loopback only");
  }
  EXPECT_EQ(check_provider_url("http://[::1]:9/v1/chat/completions"), std::nullopt);
  EXPECT_EQ(check_provider_url("http://[::2]:9/v1/chat/completions"), refusal);
  EXPECT_EQ(check_provider_url("http://127.0.0.1.evil/v1/chat/completions"), refusal);
}

// A client on a raw socket, so that it can send a request a piece at a time.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // True when the server has answered or closed the connection (within
  // `wait`).
  bool ended_by_server(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buffer[512];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // What the server answered, up to its first line break.
  std::string status_line() const { return received_.substr(0, received_.find("\r\n")); }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

void few_workers_and_a_short_deadline(ServerOptions& options) {
  options.worker_threads = 2;
  options.request_timeout = 500ms;
}

TEST(SlowClients, AHeadThatDoesNotArriveInTimeIsAnswered408) {
  test_support::ReferenceBackend backend(few_workers_and_a_short_deadline);
  RawClient client(backend->port());
  ASSERT_TRUE(client.connected());
  // Each line comes well within the wait for the next one; the head as a
  // whole does not.
  ASSERT_TRUE(client.send("GET /api/modes HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  ASSERT_TRUE(client.ended_by_server(4s));
  EXPECT_EQ(client.status_line(), "HTTP/1.1 408 Request Timeout");
}

TEST(SlowClients, ClientsTricklingTheirHeadsCannotHoldEveryWorker) {
  test_support::ReferenceBackend backend(few_workers_and_a_short_deadline);
  constexpr int kTricklers = 4;  // twice the workers
  constexpr int kLines = 40;     // one every 150 ms: 6 s in all
  std::vector<std::future<bool>> tricklers;
  std::vector<std::promise<void>> started(kTricklers);
  std::vector<std::future<void>> all_started;
  for (auto& s : started) all_started.push_back(s.get_future());
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.push_back(std::async(std::launch::async, [&, i] {
      RawClient client(backend->port());
      const bool sent = client.connected() && client.send("GET /api/modes HTTP/1.1\r\n");
      started[static_cast<std::size_t>(i)].set_value();
      if (!sent) return false;
      for (int line = 0; line < kLines; ++line) {
        if (client.ended_by_server(150ms)) return true;
        if (!client.send("X-Slow: " + std::to_string(line) + "\r\n")) return true;
      }
      return false;  // it sent its whole head at this pace without being stopped
    }));
  }
  for (auto& s : all_started) s.wait();

  // A client that sends its request at once gets its answer while the
  // tricklers are still at it.
  httplib::Client client(backend.origin());
  client.set_read_timeout(3s);
  auto reply = client.Get("/api/modes");
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->status, 401);
  for (auto& trickler : tricklers) EXPECT_TRUE(trickler.get()) << "a trickling client kept its worker";
}

}  // namespace
}  // namespace tindlewick::backend_server::testing_support
