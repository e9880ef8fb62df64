// The embedded front end against the sizes the bundles were planned at:
// the main bundle, the pill bundle, the shared chunk and the style sheet,
// raw and Brotli-compressed as stored in the program; what decoding each on
// request costs; and, with a display, the time from showing the main window
// to the first paint of its page in WebKitGTK (each run a fresh web context,
// so a fresh web process, as at start-up), with where that time went, beside
// the same figure of a blank page in a plain WebKitGTK view (the anchor),
// both with the program's own environment defaults (web_shell.h).
//
//   scripts/test-session.sh build/bench/shell/frontend_bench

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/worker_pool.h"
#include "support/fake_url_opener.h"
#include "web_host/desktop_entry.h"
#include "web_host/embedded_assets.h"
#include "web_host/event_hub.h"
#include "web_host/invoke_router.h"
#include "web_host/main_loop.h"
#include "web_host/plugin_commands.h"
#include "web_host/web_shell.h"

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

const web_host::EmbeddedAsset* asset_of(const Kind& kind) {
  for (const auto& asset : web_host::embedded_assets())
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
  for (const auto& asset : web_host::embedded_assets()) {
    raw += asset.decoded_size;
    stored += asset.brotli.size();
  }
  std::printf("all %zu files: raw %zu, brotli %zu (planned 963698 and 455985 with two logos)\n",
              web_host::embedded_assets().size(), raw, stored);
}

void BM_DecodeOnRequest(benchmark::State& state) {
  const auto* asset = asset_of(kKinds[state.range(0)]);
  if (asset == nullptr) {
    state.SkipWithError("no such bundle");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(web_host::decode_asset(*asset));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(asset->decoded_size));
  state.SetLabel(kKinds[state.range(0)].name);
}
BENCHMARK(BM_DecodeOnRequest)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

class NoAutostart final : public web_host::Autostart {
 public:
  Result<bool> is_enabled() override { return false; }
  Result<void> enable() override { return {}; }
  Result<void> disable() override { return {}; }
};

// What the page's own timing says about one load, in milliseconds from the
// window's show: the navigation's start (WebKit's own start-up, a fresh web
// process included), the document's arrival, the end of its parsing, the
// page's scripts run (DOMContentLoaded ends after the module scripts), the
// main module's first line (its imports evaluated), the first paint (the
// page's own markup, the loading tile, paints before any script runs) and
// React's first commit of the frame in its place.
// A figure the page does not have (the blank page has no navigation entry
// and no mark of ours) is -1.
struct PaintTimes {
  double navigation = 0;
  double document = -1;
  double parsed = -1;
  double scripts_run = -1;
  double main_module = -1;
  double first_paint = -1;
  double rendered = -1;
};

// The page's figures as JSON once it has painted and (our page, which has a
// root element) React has rendered, else null.
constexpr const char* kPaintProbe =
    "(() => { const p = performance.getEntriesByName('first-contentful-paint')[0];"
    " if (p === undefined) return null;"
    " const r = performance.getEntriesByName('tw:first-render')[0];"
    " if (r === undefined && document.getElementById('root') !== null) return null;"
    " const n = performance.getEntriesByType('navigation')[0] || {};"
    " const m = performance.getEntriesByName('tw:main-module')[0];"
    " const at = (v) => v === undefined ? -1 : v;"
    " return { origin: performance.timeOrigin, document: at(n.responseEnd), parsed: at(n.domInteractive),"
    " scripts: at(n.domContentLoadedEventEnd), main: m === undefined ? -1 : m.startTime,"
    " paint: p.startTime, rendered: r === undefined ? -1 : r.startTime }; })()";

double epoch_ms(std::chrono::system_clock::time_point at) {
  return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// The probe's answer against the show, taken at `shown` (wall clock, as the
// page's time origin is).
std::optional<PaintTimes> paint_times(const std::string& json, double shown) {
  const auto value = nlohmann::json::parse(json, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const double origin = value.value("origin", 0.0) - shown;
  // A mark the page does not have stays -1.
  const auto since_show = [&](const char* name) {
    const double at = value.value(name, -1.0);
    return at < 0 ? -1.0 : origin + at;
  };
  PaintTimes t;
  t.navigation = origin;
  t.document = since_show("document");
  t.parsed = since_show("parsed");
  t.scripts_run = since_show("scripts");
  t.main_module = since_show("main");
  t.first_paint = since_show("paint");
  t.rendered = since_show("rendered");
  return t;
}

// Asks the probe every 25 ms until the page has painted or 30 s have passed,
// with the main loop blocking in between as the program's does (WebKit reads
// our pages' responses through it, a piece at a time). The figures are the
// page's own time stamps, so how often it is asked changes only when the
// answer comes; asking back to back would keep the web process's main
// thread busy with the probe while it loads the page.
template <typename Evaluate>
std::optional<PaintTimes> wait_for_paint(Evaluate evaluate, double shown) {
  struct Wait {
    Evaluate* evaluate;
    double shown;
    std::optional<PaintTimes> painted;
    bool asking = false;
    bool timed_out = false;
  } wait{&evaluate, shown, std::nullopt};
  const guint probe = g_timeout_add(
      25,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Wait*>(data);
        if (w->asking) return G_SOURCE_CONTINUE;
        w->asking = (*w->evaluate)(kPaintProbe, [w](std::string result) {
          w->asking = false;
          w->painted = paint_times(result, w->shown);
        });
        return G_SOURCE_CONTINUE;
      },
      &wait);
  const guint deadline = g_timeout_add_seconds(
      30,
      [](gpointer data) -> gboolean {
        static_cast<Wait*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &wait);
  while (!wait.painted && !wait.timed_out) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(probe);
  if (!wait.timed_out) g_source_remove(deadline);
  // An answer still on its way must not reach this frame after it is gone.
  while (wait.asking && g_main_context_iteration(nullptr, TRUE)) {
  }
  return wait.painted;
}

// Showing the main window (a fresh web context, so a fresh web process, as
// at start-up) to the first contentful paint of its page.
std::optional<PaintTimes> main_window_paint() {
  runtime::WorkerPool pool(2);
  auto loop = web_host::make_glib_main_loop();
  web_host::EventHub events(*loop);
  web_host::InvokeRouter router({}, pool);
  NoAutostart autostart;
  web_host::PluginCommands plugins(
      web_host::PluginServices{"0.6.17", autostart, [](const std::string&) -> Result<void> { return {}; },
                               [](int) {}, [](std::string_view) {}});
  test_support::FakeUrlOpener urls;
  auto shell = web_host::WebShell::create(
      web_host::WebShellServices{router, plugins, events, *loop, urls, pool, system_clock()},
      web_host::WebShellOptions{});
  const double shown = epoch_ms(std::chrono::system_clock::now());
  shell->create_window(web_host::WindowSpec{"main", "/index.html", "Tindlewick", 900, 780});
  return wait_for_paint(
      [&](const char* script, std::function<void(std::string)> done) {
        if (!shell->has_window("main")) return false;
        shell->evaluate("main", script, std::move(done));
        return true;
      },
      shown);
}

// The anchor: a window of the same size showing a blank page (one line of
// text, so that it has a contentful paint) in a plain WebKitGTK view painted
// in software, in a fresh web process of its own.
std::optional<PaintTimes> blank_page_paint() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 780);
  const double shown = epoch_ms(std::chrono::system_clock::now());
  gtk_widget_show(window);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, "<!doctype html><title>Blank</title><p>Blank</p>",
                            "https://blank.invalid/");
  gtk_widget_show(GTK_WIDGET(view));
  using Done = std::function<void(std::string)>;
  auto painted = wait_for_paint(
      [&](const char* script, Done done) {
        webkit_web_view_evaluate_javascript(
            view, script, -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Done> callback(static_cast<Done*>(data));
              GError* error = nullptr;
              JSCValue* value =
                  webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
              if (error != nullptr) g_error_free(error);
              char* json = value != nullptr ? jsc_value_to_json(value, 0) : nullptr;
              (*callback)(json != nullptr ? json : "null");
              g_free(json);
              if (value != nullptr) g_object_unref(value);
            },
            new Done(std::move(done)));
        return true;
      },
      shown);
  gtk_widget_destroy(window);
  return painted;
}

// One measurement in this process, with the program's own environment
// defaults: the figures as one line on stdout.
int one_paint(bool blank) {
  web_host::set_display_environment_defaults();
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  const auto t = blank ? blank_page_paint() : main_window_paint();
  if (!t) return 1;
  std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", t->navigation, t->document, t->parsed, t->scripts_run,
              t->main_module, t->first_paint, t->rendered);
  return 0;
}

std::optional<PaintTimes> run_child(const char* self, const char* mode) {
  FILE* child = ::popen((std::string(self) + " " + mode + " 2>/dev/null").c_str(), "r");
  if (child == nullptr) return std::nullopt;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, child) != nullptr;
  if (::pclose(child) != 0 || !read) return std::nullopt;
  PaintTimes t;
  if (std::sscanf(line, "%lf %lf %lf %lf %lf %lf %lf", &t.navigation, &t.document, &t.parsed, &t.scripts_run,
                  &t.main_module, &t.first_paint, &t.rendered) != 7)
    return std::nullopt;
  return t;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Interleaved runs of the main window and the blank page, each in a process
// of its own, so both see the same machine.
void print_first_paint(const char* self) {
  constexpr int kRuns = 7;
  std::vector<PaintTimes> main_runs, blank_runs;
  for (int i = 0; i < kRuns; ++i) {
    if (auto t = run_child(self, "--one-first-paint")) main_runs.push_back(*t);
    if (auto t = run_child(self, "--one-blank-paint")) blank_runs.push_back(*t);
  }
  if (main_runs.empty() || blank_runs.empty()) {
    std::printf("first paint: not measured (no display? run through scripts/test-session.sh)\n");
    return;
  }
  const auto column = [](const std::vector<PaintTimes>& runs, double PaintTimes::*field) {
    std::vector<double> values;
    for (const auto& t : runs) values.push_back(t.*field);
    return median_of(values);
  };
  std::printf("first paint, ms from the show (medians of %zu and %zu runs, fresh web process each):\n",
              main_runs.size(), blank_runs.size());
  std::printf("  %-10s %10s %9s %7s %12s %12s %12s %9s\n", "page", "navigation", "document", "parsed",
              "main_module", "scripts_run", "first_paint", "rendered");
  for (const auto& [name, runs] : {std::pair{"main", &main_runs}, std::pair{"blank", &blank_runs}}) {
    std::printf("  %-10s %10.0f %9.0f %7.0f %12.0f %12.0f %12.0f %9.0f\n", name,
                column(*runs, &PaintTimes::navigation), column(*runs, &PaintTimes::document),
                column(*runs, &PaintTimes::parsed), column(*runs, &PaintTimes::main_module),
                column(*runs, &PaintTimes::scripts_run), column(*runs, &PaintTimes::first_paint),
                column(*runs, &PaintTimes::rendered));
  }
  for (const auto& t : main_runs) std::printf("show_to_first_paint_ms: %.0f\n", t.first_paint);
  const double main = column(main_runs, &PaintTimes::first_paint);
  const double blank = column(blank_runs, &PaintTimes::first_paint);
  const double goal = std::max(300.0, 1.5 * blank);
  std::printf("show_to_first_paint_median_ms: %.0f\n", main);
  std::printf("show_to_first_render_median_ms: %.0f (React's first commit of the frame)\n",
              column(main_runs, &PaintTimes::rendered));
  std::printf("blank_page_first_paint_median_ms: %.0f\n", blank);
  std::printf("first_paint_ratio_to_blank: %.2f (goal: at most %.0f ms, the larger of 300 and 1.5 x blank)\n",
              main / blank, goal);
}

}  // namespace
}  // namespace tindlewick::shell

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--one-first-paint")
    return tindlewick::shell::one_paint(false);
  if (argc == 2 && std::string_view(argv[1]) == "--one-blank-paint")
    return tindlewick::shell::one_paint(true);
  tindlewick::shell::print_sizes();
  tindlewick::shell::print_first_paint(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
