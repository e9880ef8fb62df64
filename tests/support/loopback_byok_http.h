#pragma once
// A ByokHttpClient for tests over a real loopback socket (cpp-httplib's
// client), so the provider calls can be run against the mock providers of
// mock_llm_provider.h. It keeps the interface's contract: a fresh client per
// call, headers as given, no redirects, the body cap, and failures classified
// by whether the reply head had arrived. It speaks plain http to 127.0.0.1
// only; the total time-out acts as the wait for each read, which is what a
// stalled server tests need. It also adds Accept, User-Agent and Connection,
// which the tests count as the transport's own.

#include "providers/byok_http.h"

namespace tindlewick::test_support {

class LoopbackByokHttp final : public providers::ByokHttpClient {
 public:
  std::expected<providers::HttpReply, providers::HttpFailure> post(
      const providers::HttpPost& request, const providers::ByokHttpOptions& options) override;
};

}  // namespace tindlewick::test_support
