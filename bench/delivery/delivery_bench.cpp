// From the stop press of the global hotkey to the text in the target
// application, less the time the transcription itself took: what the
// dictation adds after the user stops speaking (stopping the capture,
// resampling, the text steps and the delivery). 100 characters, delivered by
// paste and by typing into the test target (a process of its own), through
// the whole real chain: XTest hotkey, PortAudio from an ALSA file
// microphone, the scripted model (its decode answered with the 100
// characters), the X11 clipboard and keystrokes.
//
// Run inside the test session:
//   scripts/test-session.sh build/bench/delivery/delivery_bench
// Target: at most 50 ms for paste.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/desktop/file_microphone.h"
#include "support/desktop/real_dictation.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"

namespace {

namespace desktop = tindlewick::test_support::desktop;
namespace tw = tindlewick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 100 characters; the trailing comma keeps the next dictation from getting a
// leading space.
const std::string kText =
    "Meet me at the station at nine, bring the blue folder and two copies of the signed contract, thanks,";
static_assert(sizeof("Meet me at the station at nine, bring the blue folder and two copies of the signed "
                     "contract, thanks,") == 101);

void press_hotkey() {
  desktop::press_key("Control_L", true);
  desktop::press_key("Shift_L", true);
  desktop::press_key("F9", true);
  desktop::press_key("F9", false);
  desktop::press_key("Shift_L", false);
  desktop::press_key("Control_L", false);
}

void stop_to_text(benchmark::State& state, bool typing) {
  tw::test_support::TempDir home;
  const std::string saved_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ::setenv("HOME", home.path().c_str(), 1);
  const auto mic = desktop::make_file_microphone(home.path(), "Hello world, this is a test.");
  auto target = desktop::TargetApp::launch();
  auto app = tw::state::AppState::create();
  app->whisper_model_path.set(desktop::script_model().string());
  app->app_settings.with([&](tw::settings::AppSettings& a) {
    a.use_gpu = false;
    a.selected_device = desktop::kFileMicrophoneDevice;
    a.hotkey = "Ctrl+Shift+F9";
    if (typing) a.paste_overrides = {{"tindlewick-target", "type"}};
  });
  desktop::RealDictation chain(app);
  chain.preload();
  std::atomic<std::int64_t> decode_ns{0};
  auto decode = tw::whisper::engine_decode(app->last_vocab_truncation_log);
  chain.whisper_engine.decode_with(
      [&](const tw::whisper::engine::WhisperEngine& engine, std::span<const float> samples,
          const std::vector<std::string>& vocabulary,
          const std::string& language) -> tw::Result<tw::whisper::engine::Transcription> {
        const auto start = Clock::now();
        auto out = decode(engine, samples, vocabulary, language);
        if (out) out->text = kText;
        decode_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        return out;
      });
  if (!tw::dictation::setup_hotkeys(*chain.dictation)) {
    state.SkipWithError("hotkey registration failed");
    return;
  }

  std::vector<double> added_ms;
  std::vector<double> decode_ms;
  for (auto _ : state) {
    target->clear();
    chain.events.clear();
    press_hotkey();
    // Recording, its press handled, the spoken file read.
    desktop::eventually(
        [&] {
          return app->capturing.load() && !chain.dictation->press_in_flight.load() &&
                 app->recorded_samples->with([](auto& v) { return v.size(); }) >= mic.frames;
        },
        10s);
    const auto stop = Clock::now();
    press_hotkey();
    std::optional<Clock::time_point> received;
    while (Clock::now() - stop < 20s) {
      if (target->text() == kText) {
        received = Clock::now();
        break;
      }
    }
    desktop::eventually([&] { return !chain.events.payloads("pipeline-complete").empty(); }, 20s);
    if (!received) {
      state.SkipWithError(fmt::format("the target holds \"{}\"", target->text()).c_str());
      break;
    }
    const double decoded = static_cast<double>(decode_ns.load()) / 1e6;
    const double added = std::chrono::duration<double, std::milli>(*received - stop).count() - decoded;
    added_ms.push_back(added);
    decode_ms.push_back(decoded);
    state.SetIterationTime(added / 1e3);
  }
  (void)tw::hotkeys::unregister_hotkeys(chain.dictation->registration);
  if (!added_ms.empty()) {
    std::ranges::sort(added_ms);
    state.counters["median_ms"] = added_ms[added_ms.size() / 2];
    state.counters["max_ms"] = added_ms.back();
    state.counters["decode_ms"] = decode_ms.back();
    state.counters["chars"] = static_cast<double>(kText.size());
  }
  (void)mic;
  ::setenv("HOME", saved_home.c_str(), 1);
}

void BM_StopToTextPaste(benchmark::State& state) { stop_to_text(state, false); }
void BM_StopToTextTyping(benchmark::State& state) { stop_to_text(state, true); }

BENCHMARK(BM_StopToTextPaste)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopToTextTyping)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The scripted model of this build, unless the caller points elsewhere.
  ::setenv("TW_TEST_DATA", TW_TEST_DATA_DEFAULT, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
