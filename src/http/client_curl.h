#pragma once
// The HTTP client over libcurl (client.h holds the contract). Each send()
// uses a fresh easy handle and its own multi handle, so requests share no
// state and any number of threads may send through one CurlClient at once.
// TLS uses the system trust store; proxies come from the environment as
// libcurl reads them.

#include <chrono>

#include "core/clock.h"
#include "http/client.h"

namespace tindlewick::http {

struct CurlClientOptions {
  // How often a waiting request looks at the Clock: bounds how late a passed
  // stall or total deadline is noticed.
  std::chrono::milliseconds poll_interval{50};
};

class CurlClient final : public Client {
 public:
  // `clock` must outlive the client.
  explicit CurlClient(Clock& clock, CurlClientOptions options = {});

  std::expected<void, Failure> send(const Request& request, const ResponseHandlers& handlers) override;

 private:
  Clock* clock_;
  CurlClientOptions options_;
};

}  // namespace tindlewick::http
