// The dictation pipeline's own cost: from the stop (the entry of the run) to
// the call into delivery, minus the engine's transcription time. Everything
// else of a real run is in it: the capture stop's copy of the samples,
// resampling 48 kHz to 16 kHz, the loudness and speech measures, the engine
// checkout and return, the text steps with ten dictionary rules and the send
// command, word counting, the events and their JSON. Target: under 20 ms for
// 60 s of 48 kHz audio.
//
// Two variants per length: the real scripted model decodes (its time,
// measured around the decode, is subtracted), and a decode that answers at
// once (nothing to subtract). The counter `pipeline_ms` is the figure.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/logging.h"
#include "dictation/dictation.h"
#include "runtime/timer_service.h"
#include "runtime/worker_pool.h"
#include "support/audio_service_fakes.h"
#include "support/fake_capture_control.h"
#include "support/fake_global_shortcuts.h"
#include "support/fake_live_typing.h"
#include "support/fake_speech_engine.h"
#include "support/recording_crash_uploader.h"
#include "support/recording_delivery.h"
#include "support/recording_event_sink.h"
#include "support/recording_rewriter.h"
#include "support/recording_step_reporter.h"
#include "whisper/engine_cache.h"
#include "whisper/gpu_sentinel.h"
#include "whisper/models.h"
#include "whisper/speech_engine.h"

namespace {

using namespace tindlewick;
using Steady = std::chrono::steady_clock;

std::filesystem::path script_model() {
  const char* dir = std::getenv("TW_TEST_DATA");
  return std::filesystem::path(dir != nullptr && *dir != '\0' ? dir : TW_TEST_DATA_DEFAULT) /
         "tiny-script-en.bin";
}

std::vector<float> speech_like(double seconds, std::uint32_t rate) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / rate;
    out[i] =
        static_cast<float>((0.05 + 0.04 * std::sin(2 * 3.14159 * 0.5 * t)) * std::sin(2 * 3.14159 * 500 * t));
  }
  return out;
}

// One dictation control on fakes, real engine cache and engine.
struct Rig {
  Rig() {
    engines.load_engine = [](const std::filesystem::path& path, bool) {
      return whisper::engine::WhisperEngine::load(path, false);
    };
    state->whisper_model_path.set(script_model().string());
    state->app_settings.with([](settings::AppSettings& a) {
      a.use_gpu = false;
      a.voice_commands = true;
      for (int i = 0; i < 10; ++i) a.replacements.push_back({"word" + std::to_string(i), "term"});
    });
    delivery.during_delivery([this] { delivery_called = Steady::now(); });
    dictation = std::make_unique<dictation::Dictation>(dictation::DictationServices{
        .state = *state,
        .session = session,
        .events = events,
        .clock = system_clock(),
        .steps = {telemetry, system_clock(), 1, *state},
        .pill = pill,
        .capture = capture,
        .live_typing = live,
        .whisper_engine = whisper_engine,
        .parakeet_engine = parakeet_engine,
        .rewriter = rewriter,
        .delivery = delivery,
        .tasks = pool,
        .timers = timers,
        .shortcuts = shortcuts,
        .save_settings = []() -> Result<void> { return {}; },
    });
  }

  std::shared_ptr<state::AppState> state = state::AppState::create();
  test_support::RecordingEventSink events;
  test_support::RecordingStepReporter telemetry;
  test_support::CountingPill pill;
  dictation::DictationSession session{*state, events};
  test_support::FakeCaptureControl capture{*state, session};
  test_support::FakeLiveTyping live;
  whisper::engine::GpuSentinel sentinel{std::nullopt, whisper::engine::gpu_presence()};
  whisper::models::EngineCacheServices engines = whisper::models::engine_cache_services(
      *state, events, system_clock(), sentinel, [](std::function<void()> task) { task(); }, {});
  whisper::models::ModelServices models = whisper::models::model_services(
      *state, engines, [] {}, [] { return false; });
  test_support::RecordingRewriter rewriter;
  test_support::RecordingDelivery delivery;
  test_support::RecordingCrashUploader crashes;
  test_support::FakeGlobalShortcuts shortcuts;
  runtime::WorkerPool pool;
  whisper::WhisperSpeechEngine whisper_engine{whisper::WhisperSpeechServices{
      .state = *state,
      .clock = system_clock(),
      .models = models,
      .steps = {telemetry, system_clock(), 1, *state},
      .crash_reports = crashes,
      .tasks = pool,
      .save_settings = []() -> Result<void> { return {}; },
      .app_version = "bench",
  }};
  // The second engine kind is never chosen here.
  test_support::FakeSpeechEngine parakeet_engine;
  runtime::TimerService timers{system_clock(), pool};
  std::unique_ptr<dictation::Dictation> dictation;
  Steady::time_point delivery_called{};
};

void BM_PipelineOwnCost(benchmark::State& bench) {
  const double seconds = static_cast<double>(bench.range(0));
  const bool real_decode = bench.range(1) != 0;
  Rig rig;
  const auto audio = speech_like(seconds, 48'000);
  Steady::duration decode{};
  rig.whisper_engine.decode_with([&](const whisper::engine::WhisperEngine& engine,
                                     std::span<const float> samples, const std::vector<std::string>& vocab,
                                     const std::string& language) -> Result<whisper::engine::Transcription> {
    if (!real_decode)
      return whisper::engine::Transcription{"Hello word3 world, this is a test. Send it.", 1.0, {}};
    const auto start = Steady::now();
    auto out = engine.transcribe_inner(samples, vocab, language, rig.state->last_vocab_truncation_log);
    decode = Steady::now() - start;
    return out;
  });
  // Warm: the engine is loaded once and cached, as after the start-up preload.
  rig.capture.record(audio, 48'000);
  (void)rig.capture.start_recording();
  if (!dictation::full_pipeline_with_telemetry(*rig.dictation)) bench.SkipWithError("warm-up run failed");

  double total_ms = 0;
  double resample_ms = 0;
  for (auto _ : bench) {
    rig.events.clear();
    rig.delivery.reset();
    rig.delivery.during_delivery([&] { rig.delivery_called = Steady::now(); });
    rig.capture.record(audio, 48'000);
    (void)rig.capture.start_recording();
    decode = {};
    const auto stop_pressed = Steady::now();
    auto result = dictation::full_pipeline_with_telemetry(*rig.dictation);
    const auto own = (rig.delivery_called - stop_pressed) - decode;
    if (!result || rig.delivery.calls().empty()) {
      bench.SkipWithError("run did not deliver");
      break;
    }
    const double ms = std::chrono::duration<double, std::milli>(own).count();
    total_ms += ms;
    for (const auto& timing : rig.events.payloads("pipeline-timing"))
      resample_ms += timing["resample_ms"].get<double>();
    bench.SetIterationTime(ms / 1000.0);
  }
  bench.counters["pipeline_ms"] = benchmark::Counter(total_ms / static_cast<double>(bench.iterations()));
  bench.counters["resample_ms"] = benchmark::Counter(resample_ms / static_cast<double>(bench.iterations()));
  bench.counters["audio_s"] = seconds;
}

BENCHMARK(BM_PipelineOwnCost)
    ->ArgNames({"seconds", "real_decode"})
    ->Args({5, 0})
    ->Args({60, 0})
    ->Args({5, 1})
    ->Args({60, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  tindlewick::logging::install(tindlewick::logging::Filter::parse("off"),
                               std::make_shared<spdlog::sinks::null_sink_mt>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
