// Typing throughput and paste latency into a real application (the test
// target, in a process of its own), each beside xdotool doing the same on the
// same target: `xdotool type` for typing, `xdotool key ctrl+v` for pasting.
// Run inside the test session: scripts/test-session.sh build/bench/native/native_bench
//
// Typing: characters per second from the first keystroke until the target
// holds the whole text. Paste: from posting Ctrl+V until the target holds
// the text (for xdotool, from starting it).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "native/accessibility.h"
#include "native/inject.h"
#include "native/pasteboard.h"
#include "support/desktop/target_app_client.h"

// Runs timed round trips against one live target application and then prints a comparison table.
// Each case hands measure() a step to prepare and a step to time. measure() clears the target,
// runs both, and polls through arrived() until the target holds the exact text. Elapsed seconds go
// both to the benchmark library and to g_seconds, which main() reads once the library has
// finished. The two are tied together only by the case name strings, so a renamed case has to be
// renamed in main() too.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace desktop = tindlewick::test_support::desktop;
namespace native = tindlewick::native;

const std::string kAscii =
    "The quick brown fox jumps over the lazy dog, then types a longer sentence to measure how fast "
    "keystrokes reach an application: 1234567890 and some punctuation!? (done) ";
const std::string kUnicode =
    "Grüße aus Köln, naïve café — 日本語の文章を入力します ✓ €5 😀 Ωmega, ¿qué tal? "
    "Ελληνικά και русский текст, ещё немного. ";

// Members are built in the order declared and destroyed in reverse. trust has to stay above
// injector, whose factory is given *trust.
struct World {
  std::unique_ptr<desktop::TargetApp> target = desktop::TargetApp::launch();
  std::unique_ptr<native::Accessibility> trust = native::make_x11_accessibility();
  std::unique_ptr<native::KeyInjector> injector = std::move(*native::make_x11_key_injector(*trust));
  std::unique_ptr<native::Pasteboard> board = std::move(*native::make_x11_pasteboard());
};

// Built on the first call, which is the clear() in measure(), before the clock is read. Launching
// the target therefore never counts towards a sample.
World& world() {
  static World w;
  return w;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For "é", stored as C3 A9, C3
// counts and A9 does not, giving 1; the four bytes of "😀" also give 1.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// argv only borrows the strings' buffers, so args must live, unchanged, until the spawn is done. A
// program that cannot be started is not reported here: it shows up as arrived() running out of
// time.
void run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

// Waits until the target holds `text`; false when it never does (garbled).
bool arrived(const std::string& text, Clock::time_point* when) {
  // Polls without sleeping, as a pause would be added to the latency being measured. `when` is
  // written only on success.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    // The whole text is compared, so a single lost or swapped character keeps this false until the
    // deadline.
    if (world().target->text() == text) {
      *when = Clock::now();
      return true;
    }
  }
  return false;
}

// Only iterations whose text arrived add a sample.
std::map<std::string, std::vector<double>> g_seconds;  // per case
// A case listed here may still have samples from its earlier iterations, which is why the summary
// can show a rate marked "(garbled)".
std::map<std::string, int> g_garbled;

// `prepare` runs before the clock starts and `act` after it, so setup that must not be timed
// belongs in `prepare`. A failed arrival ends the case, leaving out its remaining iterations.
void measure(benchmark::State& state, const std::string& name, const std::string& text,
             const std::function<void()>& prepare, const std::function<void()>& act) {
  for (auto _ : state) {
    world().target->clear();
    prepare();
    const auto t0 = Clock::now();
    act();
    Clock::time_point t1;
    if (!arrived(text, &t1)) {
      ++g_garbled[name];
      state.SkipWithError("the target did not receive the exact text");
      break;
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    g_seconds[name].push_back(seconds);
    // Needed because the cases are registered with UseManualTime(): the library reports this
    // figure and not its own timing of the loop, which would include clear() and prepare().
    state.SetIterationTime(seconds);
  }
  state.counters["chars"] = static_cast<double>(characters(text));
}

void BM_TypeOurs(benchmark::State& state, const std::string* text, const char* name) {
  measure(
      state, name, *text, [] {}, [&] { (void)world().injector->inject_text_delta(0, *text); });
}
void BM_TypeXdotool(benchmark::State& state, const std::string* text, const char* name) {
  measure(
      state, name, *text, [] {},
      [&] {
        run({"xdotool", "type", *text});
      });
}
// xdotool's default pace (12 ms a key) loses characters it has to map onto
// spare key codes; a slower pace is what it takes to type them exactly.
void BM_TypeXdotoolSlow(benchmark::State& state, const std::string* text, const char* name) {
  measure(
      state, name, *text, [] {},
      [&] {
        run({"xdotool", "type", "--delay", "50", *text});
      });
}
void BM_PasteOurs(benchmark::State& state) {
  const std::string text = kUnicode;
  // The clipboard is armed anew in the untimed step of each iteration. The xdotool case arms it
  // the same way, so the two differ only in who sends the keys.
  measure(
      state, "paste ours", text, [&] { (void)world().board->arm(text); },
      [] {
        (void)world().injector->post_paste_keys(world().injector->v_keycode(), native::PasteKeys::CtrlV);
      });
}
void BM_PasteXdotool(benchmark::State& state) {
  const std::string text = kUnicode;
  measure(
      state, "paste xdotool", text, [&] { (void)world().board->arm(text); },
      [] {
        run({"xdotool", "key", "ctrl+v"});
      });
}

// Takes a copy, so sorting leaves the samples in their order. With an even count it gives the
// upper middle: for 10 samples, v[5], the sixth smallest.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// A fixed iteration count stops the library from trying growing counts, whose runs would also add
// to g_seconds.
BENCHMARK_CAPTURE(BM_TypeOurs, ascii, &kAscii, "type ascii ours")->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_TypeXdotool, ascii, &kAscii, "type ascii xdotool")->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_TypeOurs, unicode, &kUnicode, "type unicode ours")->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_TypeXdotool, unicode, &kUnicode, "type unicode xdotool")->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_TypeXdotoolSlow, unicode, &kUnicode, "type unicode xdotool-50")
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_PasteOurs)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PasteXdotool)->UseManualTime()->Iterations(10);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // 160 characters at a median of 0.5 s give 320/s. A case without samples, for instance one
  // filtered out on the command line, gives 0, and the ratios below test for that before dividing.
  auto rate = [](const std::string& name, const std::string& text) {
    const double s = median(g_seconds[name]);
    return s > 0 ? static_cast<double>(characters(text)) / s : 0.0;
  };
  fmt::print("\nTyping throughput (characters per second received by the target, median):\n");
  for (const auto& [label, text] : {std::pair{"ascii", &kAscii}, std::pair{"unicode", &kUnicode}}) {
    const double ours = rate(fmt::format("type {} ours", label), *text);
    const double theirs = rate(fmt::format("type {} xdotool", label), *text);
    fmt::print("  {:8} ours {:9.1f}/s  xdotool type {:7.1f}/s{}  ratio {:.2f}\n", label, ours, theirs,
               g_garbled.contains(fmt::format("type {} xdotool", label)) ? " (garbled)" : "",
               theirs > 0 ? ours / theirs : 0.0);
  }
  const double slow = rate("type unicode xdotool-50", kUnicode);
  fmt::print("  unicode  xdotool type --delay 50 {:7.1f}/s{}  ratio {:.2f}\n", slow,
             g_garbled.contains("type unicode xdotool-50") ? " (garbled)" : "",
             slow > 0 ? rate("type unicode ours", kUnicode) / slow : 0.0);
  // Seconds become milliseconds here. These are latencies, so a ratio below 1 means ours is faster
  // (4 ms against 10 ms prints 0.40), the opposite of the typing ratios.
  const double ours = median(g_seconds["paste ours"]) * 1000;
  const double theirs = median(g_seconds["paste xdotool"]) * 1000;
  fmt::print("Paste latency (Ctrl+V posted to text received, median):\n");
  fmt::print("  ours {:.2f} ms  xdotool key ctrl+v {:.2f} ms  ratio {:.2f}\n", ours, theirs,
             theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
