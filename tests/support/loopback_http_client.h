#pragma once
// An http::Client for tests over a real loopback socket (cpp-httplib's
// client), so the provider calls can be run against the mock providers of
// mock_llm_provider.h with failures worded independently of libcurl
// ("loopback client: Read"). It keeps the client contract where those tests
// rely on it: the header check first, a fresh connection per call, headers as
// given, no redirects, the handlers called with the head and then the body.
// It speaks plain http to 127.0.0.1 only; the total time-out acts as the wait
// for each read, which is what a stalled server tests need. It also adds
// Accept, User-Agent and Connection, which the tests count as the
// transport's own. Any thread.

#include "http/client.h"

namespace tindlewick::test_support {

class LoopbackHttpClient final : public http::Client {
 public:
  std::expected<void, http::Failure> send(const http::Request& request,
                                          const http::ResponseHandlers& handlers) override;
};

}  // namespace tindlewick::test_support
