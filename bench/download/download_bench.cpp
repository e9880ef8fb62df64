// Prints how fast a 300 MB model body comes over loopback through our verified
// download (streamed SHA-256, checks, fsync, rename) and through the curl
// command writing the same body to disk, with and without a link-speed cap,
// and the ratio of the two. Run by hand: build-*/bench/download/download_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/logging.h"
#include "core/uuid.h"
#include "download/download_verified.h"
#include "http/client_curl.h"
#include "support/mock_model_hub.h"
#include "support/temp_dir.h"

namespace {

using namespace tindlewick;
using test_support::GeneratedBody;
using test_support::MockModelHub;
using test_support::MockResponse;

// Serves one generated body from a local mock hub, at full speed and capped, and fetches both with
// our client and with curl. Each benchmark times its iterations by hand and stores the seconds in
// a shared map under a short name; when the library has finished, main takes medians from that map
// and prints the comparisons. The names given to the benchmarks and to the printing must match, or
// a comparison is silently left out.
constexpr std::uint64_t kBodyBytes = 300'000'000;
// About a fast home connection (800 Mbit/s), below what the hash sustains.
constexpr std::uint64_t kCappedRate = 100'000'000;
// The string at the end is also passed to the download checks in ours(), so the two must stay
// equal.
const GeneratedBody kBody{42, kBodyBytes, "lmgg"};

// Both paths serve the same body, so one digest, computed here once, is valid for either.
struct Fixture {
  MockModelHub hub;
  test_support::TempDir dir;
  std::string sha;
  Fixture() {
    sha = test_support::generated_sha256(kBody);
    MockResponse full;
    full.generated = kBody;
    hub.serve("/full/model.bin", full);
    MockResponse capped = full;
    capped.bytes_per_second = kCappedRate;
    hub.serve("/capped/model.bin", capped);
  }
};

// Built on first use and kept until exit. The benchmarks call it before their clocks start, so
// hashing the body and setting up the hub are not timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

std::map<std::string, std::vector<double>>& seconds_by_name() {
  static std::map<std::string, std::vector<double>> m;
  return m;
}

// Takes a copy, so sorting leaves the recorded order alone. It needs at least one value, which
// callers check first. With an even count it picks the upper middle one: of the two capped runs,
// 3.1 and 3.3 s, it returns 3.3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Gives the time to the library, which uses it because the benchmarks are registered with
// UseManualTime, and also keeps it for the medians printed at the end.
void record(benchmark::State& state, const std::string& name, double seconds) {
  state.SetIterationTime(seconds);
  seconds_by_name()[name].push_back(seconds);
}

void ours(benchmark::State& state, const std::string& path, const std::string& name) {
  auto& f = fixture();
  const auto destination = f.dir.path() / "ours.bin";
  for (auto _ : state) {
    // The clock starts before the client is made, so its construction counts, much as starting the
    // process counts for curl.
    const auto start = std::chrono::steady_clock::now();
    http::CurlClient http(system_clock());
    const download::HubClient client{http};
    download::DownloadChecks checks{f.sha, 10'485'760, 4ULL << 30, std::string("lmgg")};
    // The temporary name is new for each iteration, and it lies in the destination's directory so
    // that the final rename stays within one file system.
    auto result = download::download_verified(client, f.hub.origin() + path, destination,
                                              f.dir.path() / ("ours." + tindlewick::new_uuid_v4() + ".tmp"),
                                              checks, nullptr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!result) state.SkipWithError(result.error().to_string().c_str());
    record(state, name, took.count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}

// With `then_sync` the file is also synced to disk afterwards, as ours is
// before its rename, which separates the cost of durability from that of
// verification.
void curl_command(benchmark::State& state, const std::string& path, const std::string& name,
                  bool then_sync = false) {
  auto& f = fixture();
  const auto destination = f.dir.path() / "curl.bin";
  // With -f an HTTP error gives a non-zero exit status instead of a saved error page, so the check
  // after the run notices it.
  std::string command = fmt::format("curl -s -f -o '{}' '{}'", destination.string(), f.hub.origin() + path);
  // The && runs sync only after a successful download and passes on a failure of either command as
  // the status.
  if (then_sync) command += fmt::format(" && sync '{}'", destination.string());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Includes starting a shell and curl, a fixed cost that weighs little against a 300 MB
    // transfer.
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != 0) state.SkipWithError("curl failed");
    record(state, name, took.count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}

void BM_OursVerified(benchmark::State& state) { ours(state, "/full/model.bin", "ours"); }
void BM_CurlCommand(benchmark::State& state) { curl_command(state, "/full/model.bin", "curl"); }
void BM_CurlCommandThenSync(benchmark::State& state) {
  curl_command(state, "/full/model.bin", "curl+sync", true);
}
void BM_CurlCommandCappedThenSync(benchmark::State& state) {
  curl_command(state, "/capped/model.bin", "curl+sync capped", true);
}
void BM_OursVerifiedCapped(benchmark::State& state) { ours(state, "/capped/model.bin", "ours capped"); }
void BM_CurlCommandCapped(benchmark::State& state) {
  curl_command(state, "/capped/model.bin", "curl capped");
}

// The hash alone, to show what the verification itself costs on this CPU.
void BM_Sha256Only(benchmark::State& state) {
  // One 256 KiB block is filled before timing and hashed again and again, so generating data costs
  // nothing here. The digest is therefore not that of the served body, and it is thrown away.
  std::string buffer(256 * 1024, '\0');
  test_support::fill_generated(kBody, 0, buffer.data(), buffer.size());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (std::uint64_t done = 0; done < kBodyBytes; done += buffer.size()) {
      // The last update is shortened to end exactly at the body size: 1,144 full blocks make
      // 299,892,736 bytes, leaving 107,264.
      EVP_DigestUpdate(ctx, buffer.data(), std::min<std::uint64_t>(buffer.size(), kBodyBytes - done));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, md, &n);
    EVP_MD_CTX_free(ctx);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    record(state, "sha256", took.count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
}

BENCHMARK(BM_Sha256Only)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommand)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommandThenSync)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursVerified)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
// At 100 MB/s a capped transfer takes about three seconds, hence two iterations instead of three.
BENCHMARK(BM_CurlCommandCapped)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommandCappedThenSync)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursVerifiedCapped)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void print_ratio(const std::string& ours_name, const std::string& curl_name) {
  auto& m = seconds_by_name();
  // A benchmark left out by a command-line filter has no times; indexing then just adds an empty
  // entry, and the line is skipped.
  if (m[ours_name].empty() || m[curl_name].empty()) return;
  // With medians of 0.36 s for ours and 0.30 s for curl, the line shows 833.3 and 1000.0 MB/s, a
  // ratio of 1.20 and +20%.
  const double a = median(m[ours_name]);
  const double b = median(m[curl_name]);
  fmt::print(
      "{:<12} {:7.0f} ms ({:6.1f} MB/s)   {:<17} {:7.0f} ms ({:6.1f} MB/s)   ratio {:.2f} (+{:.0f}%)\n",
      ours_name, a * 1000, kBodyBytes / a / 1e6, curl_name, b * 1000, kBodyBytes / b / 1e6, a / b,
      (a / b - 1) * 100);
}

}  // namespace

int main(int argc, char** argv) {
  // Only warnings and errors: the per-run info lines would drown the table.
  setenv("TINDLEWICK_LOG", "warn", 0);
  // Has to follow the setenv above, whose last argument of 0 keeps a level the caller has already
  // set.
  logging::init_from_env();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fmt::print("\n300 MB over loopback, medians (ours = verified download with SHA-256, fsync and rename):\n");
  print_ratio("ours", "curl");
  // The sync pairing is the closer match, as both sides then wait for the data to reach the disk.
  print_ratio("ours", "curl+sync");
  print_ratio("ours capped", "curl capped");
  print_ratio("ours capped", "curl+sync capped");
  if (!seconds_by_name()["sha256"].empty()) {
    fmt::print("SHA-256 alone: {:.1f} MB/s on this CPU\n",
               kBodyBytes / median(seconds_by_name()["sha256"]) / 1e6);
  }
  return 0;
}
