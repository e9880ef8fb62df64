// What a caller of log_step pays: building the payload (details redacted,
// identity headers) and one spawn on the worker pool. The requests go to a
// client that answers at once, so the figure is the caller's cost alone.

#include <benchmark/benchmark.h>

#include "runtime/worker_pool.h"
#include "telemetry/step_sender.h"
#include "telemetry/telemetry_payload.h"

namespace {

using namespace tindlewick;

class InstantClient final : public http::Client {
 public:
  std::expected<void, http::Failure> send(const http::Request&,
                                          const http::ResponseHandlers& handlers) override {
    if (handlers.on_head) {
      http::ResponseHead head;
      head.status = 200;
      (void)handlers.on_head(head);
    }
    return {};
  }
};

const std::string kDetails =
    "paste=completed, paste_app=gedit, paste_class=Gedit, paste_method=ctrl_v, paste_read=true, "
    "paste_reader=gedit, paste_restore=restored";

void BM_LogStepCallerCost(benchmark::State& state) {
  InstantClient client;
  runtime::WorkerPool pool;
  telemetry::HttpStepReporter reporter(client, pool, {"0.6.17", "https://backend.test", 1u << 20});
  const telemetry::TelemetryIdentity identity{"machine-id-0123456789abcdef", "user-token-0123456789",
                                              "install-id-0123456789", false};
  for (auto _ : state) reporter.log_step("18c2f3a4b5d6e7f8-1f2e", "paste", "completed", kDetails, identity);
  pool.wait_idle();
}
BENCHMARK(BM_LogStepCallerCost);

void BM_RedactDetails(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(telemetry::redact_details(kDetails));
}
BENCHMARK(BM_RedactDetails);

}  // namespace

BENCHMARK_MAIN();
