// The embedded front end against the sizes the bundles were planned at:
// the main bundle, the pill bundle, the shared chunk and the style sheet,
// raw and Brotli-compressed as stored in the program; what decoding each on
// request costs; and, with a display, the time from showing the main window
// to the first paint of its page in WebKitGTK (each run a fresh web context,
// so a fresh web process, as at start-up).
//
//   scripts/test-session.sh build/bench/shell/frontend_bench

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/worker_pool.h"
#include "shell/desktop_entry.h"
#include "shell/embedded_assets.h"
#include "shell/event_hub.h"
#include "shell/invoke_router.h"
#include "shell/main_loop.h"
#include "shell/plugin_commands.h"
#include "shell/web_shell.h"
#include "support/fake_url_opener.h"

namespace tindlewick::shell {
namespace {

struct Kind {
  const char* name;
  const char* prefix;
  const char* extension;
  std::size_t planned_raw;
  std::size_t planned_stored;
};

// The sizes the front end was planned at (the first release's bundles).
constexpr Kind kKinds[] = {
    {"main", "/assets/main-", ".js", 329'395, 71'689},
    {"pill", "/assets/pill-", ".js", 17'617, 5'237},
    {"shared", "/assets/globals-", ".js", 279'025, 84'884},
    {"css", "/assets/globals-", ".css", 45'948, 7'831},
};

const EmbeddedAsset* asset_of(const Kind& kind) {
  for (const auto& asset : embedded_assets())
    if (asset.path.starts_with(kind.prefix) && asset.path.ends_with(kind.extension)) return &asset;
  return nullptr;
}

void print_sizes() {
  std::printf("%-8s %10s %10s %12s %12s\n", "bundle", "raw", "brotli", "planned_raw", "planned_br");
  std::size_t raw = 0, stored = 0;
  for (const auto& kind : kKinds) {
    const auto* asset = asset_of(kind);
    if (asset == nullptr) continue;
    std::printf("%-8s %10zu %10zu %12zu %12zu\n", kind.name, asset->decoded_size, asset->brotli.size(),
                kind.planned_raw, kind.planned_stored);
  }
  for (const auto& asset : embedded_assets()) {
    raw += asset.decoded_size;
    stored += asset.brotli.size();
  }
  std::printf("all %zu files: raw %zu, brotli %zu (planned 963698 and 455985 with two logos)\n",
              embedded_assets().size(), raw, stored);
}

void BM_DecodeOnRequest(benchmark::State& state) {
  const auto* asset = asset_of(kKinds[state.range(0)]);
  if (asset == nullptr) {
    state.SkipWithError("no such bundle");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(decode_asset(*asset));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(asset->decoded_size));
  state.SetLabel(kKinds[state.range(0)].name);
}
BENCHMARK(BM_DecodeOnRequest)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

class NoAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() override { return false; }
  Result<void> enable() override { return {}; }
  Result<void> disable() override { return {}; }
};

// Milliseconds from showing the main window until the page reports its first
// contentful paint, asked again as soon as each answer arrives (an upper
// bound by one round trip to the page, a millisecond or two); none on a
// timeout.
std::optional<double> show_to_first_paint() {
  runtime::WorkerPool pool(2);
  auto loop = make_glib_main_loop();
  EventHub events(*loop);
  InvokeRouter router({}, pool);
  NoAutostart autostart;
  PluginCommands plugins(PluginServices{"0.6.17", autostart,
                                        [](const std::string&) -> Result<void> { return {}; }, [](int) {},
                                        [](std::string_view) {}});
  test_support::FakeUrlOpener urls;
  auto shell = WebShell::create(WebShellServices{router, plugins, events, *loop, urls, pool, system_clock()},
                                WebShellOptions{});
  const auto shown = std::chrono::steady_clock::now();
  shell->create_window(WindowSpec{"main", "/index.html", "Tindlewick", 900, 780});
  std::optional<double> painted;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool asking = false;
  while (!painted && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!asking && shell->has_window("main")) {
      asking = true;
      shell->evaluate(
          "main",
          "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0];"
          " return p !== undefined; })()",
          [&](std::string result) {
            asking = false;
            if (result != "true") return;  // not painted yet, or no document yet
            painted =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - shown).count();
          });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return painted;
}

// One measurement in this process: the figure on stdout.
int one_first_paint() {
  set_display_environment_defaults();
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  const auto ms = show_to_first_paint();
  if (!ms) return 1;
  std::printf("%.1f\n", *ms);
  return 0;
}

void print_first_paint(const char* self) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    FILE* child = ::popen((std::string(self) + " --one-first-paint 2>/dev/null").c_str(), "r");
    if (child == nullptr) break;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, child) != nullptr;
    if (::pclose(child) == 0 && read) runs.push_back(std::strtod(line, nullptr));
  }
  if (runs.empty()) {
    std::printf("first paint: not measured (no display? run through scripts/test-session.sh)\n");
    return;
  }
  for (double ms : runs) std::printf("show_to_first_paint_ms: %.0f\n", ms);
  std::sort(runs.begin(), runs.end());
  std::printf("show_to_first_paint_median_ms: %.0f\n", runs[runs.size() / 2]);
}

}  // namespace
}  // namespace tindlewick::shell

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--one-first-paint")
    return tindlewick::shell::one_first_paint();
  tindlewick::shell::print_sizes();
  tindlewick::shell::print_first_paint(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
