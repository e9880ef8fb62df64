// The engine's overhead over a bare whisper.cpp call: one transcription of the
// same audio with the same model and decoding parameters, through
// WhisperEngine::transcribe_inner and through whisper_full on a context that
// keeps its own state. Target: engine / bare at most 1.05.
//
// Then what a dictation costs after the engine has released its idle decoding
// state (kDecodeStateKeptFor after the last decode) against one with the
// state kept, in alternating rounds, and the memory the release gives back:
// once with the state made by the decode itself, once with the state made
// when the recording started (as the application does, while the user
// speaks). Target: the application's way at most 20 ms more.
//
// Model: the generated scripted model (tiny, so whisper.cpp's own work is
// small and our overhead shows as much as it ever will). Pass another model
// path as the first argument after the benchmark flags, or set TW_TEST_DATA.
#include <benchmark/benchmark.h>
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "runtime/timer_service.h"
#include "support/fake_clock.h"
#include "support/manual_task_runner.h"
#include "whisper/engine.h"
#include "whisper/engine_cache.h"
#include "whisper/engine_params.h"
#include "whisper/whisper_log.h"

namespace {

using tindlewick::whisper::engine::DecodeKind;
using tindlewick::whisper::engine::WhisperEngine;
namespace engine = tindlewick::whisper::engine;

std::filesystem::path g_model;
std::vector<float> g_audio;

std::vector<float> speech_like(double seconds) {
  // A 500 Hz tone with a slow loudness swing, so every 30 ms frame is voiced.
  const std::size_t n = static_cast<std::size_t>(seconds * engine::kSampleRate);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / engine::kSampleRate;
    out[i] = static_cast<float>((0.05 + 0.03 * std::sin(2 * std::numbers::pi * 3 * t)) *
                                std::sin(2 * std::numbers::pi * 500 * t));
  }
  return out;
}

// The work of one dictation through the engine.
std::string engine_once(const WhisperEngine& e) {
  static engine::VocabTruncationLog truncation{0};
  auto result = e.transcribe_inner(g_audio, {}, "en", truncation);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().to_string().c_str());
    std::exit(1);
  }
  return result->text;
}

// The same decode with nothing around it: the same parameters (decoding
// threads, the fixed English prompt) on a context with its own state.
std::string bare_once(whisper_context* ctx) {
  const std::optional<std::string> prompt = std::string(engine::kFixedEnglishPrompt);
  const std::string language = "en";
  const whisper_full_params params = engine::decode_params(DecodeKind::Full, language, prompt,
                                                           static_cast<int>(WhisperEngine::n_threads(false)));
  if (whisper_full(ctx, params, g_audio.data(), static_cast<int>(g_audio.size())) != 0) {
    std::fprintf(stderr, "whisper_full failed\n");
    std::exit(1);
  }
  std::string text;
  for (int i = 0; i < whisper_full_n_segments(ctx); ++i) text += whisper_full_get_segment_text(ctx, i);
  return text;
}

// The bare call again, but with a fresh decoding state per call, as the
// engine makes one: separates the cost of the state from the engine's own.
std::string bare_fresh_state_once(whisper_context* ctx) {
  const std::optional<std::string> prompt = std::string(engine::kFixedEnglishPrompt);
  const std::string language = "en";
  const whisper_full_params params = engine::decode_params(DecodeKind::Full, language, prompt,
                                                           static_cast<int>(WhisperEngine::n_threads(false)));
  whisper_state* st = whisper_init_state(ctx);
  if (st == nullptr ||
      whisper_full_with_state(ctx, st, params, g_audio.data(), static_cast<int>(g_audio.size())) != 0) {
    std::fprintf(stderr, "whisper_full_with_state failed\n");
    std::exit(1);
  }
  std::string text;
  for (int i = 0; i < whisper_full_n_segments_from_state(st); ++i) {
    text += whisper_full_get_segment_text_from_state(st, i);
  }
  whisper_free_state(st);
  return text;
}

WhisperEngine load_engine() {
  auto e = WhisperEngine::new_with_cpu_fallback(g_model, false);
  if (!e) {
    std::fprintf(stderr, "%s\n", e.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(*e);
}

whisper_context* load_bare() {
  whisper_context_params cparams = whisper_context_default_params();
  cparams.use_gpu = false;
  cparams.flash_attn = false;
  whisper_context* ctx = whisper_init_from_file_with_params(g_model.c_str(), cparams);
  if (ctx == nullptr) {
    std::fprintf(stderr, "whisper.cpp could not load %s\n", g_model.c_str());
    std::exit(1);
  }
  return ctx;
}

void BM_EngineTranscribeInner(benchmark::State& state) {
  const WhisperEngine e = load_engine();
  for (auto _ : state) benchmark::DoNotOptimize(engine_once(e));
}

void BM_BareWhisperFull(benchmark::State& state) {
  whisper_context* ctx = load_bare();
  for (auto _ : state) benchmark::DoNotOptimize(bare_once(ctx));
  whisper_free(ctx);
}

void BM_BareFreshState(benchmark::State& state) {
  whisper_context* ctx = load_bare();
  for (auto _ : state) benchmark::DoNotOptimize(bare_fresh_state_once(ctx));
  whisper_free(ctx);
}

BENCHMARK(BM_EngineTranscribeInner)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareWhisperFull)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareFreshState)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Alternating pairs, so that a machine whose load changes during the run
// affects both sides alike; the medians' ratio is the figure to read.
void paired_ratio(int pairs) {
  const WhisperEngine e = load_engine();
  whisper_context* ctx = load_bare();
  using Clock = std::chrono::steady_clock;
  // Process CPU time as well: on a busy machine wall time swings with the
  // load, CPU time much less.
  auto cpu_ms = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  };
  std::vector<double> engine_ms, bare_ms, engine_cpu, bare_cpu;
  for (int i = 0; i < pairs; ++i) {
    const double c0 = cpu_ms();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(engine_once(e));
    auto t1 = Clock::now();
    const double c1 = cpu_ms();
    benchmark::DoNotOptimize(bare_once(ctx));
    auto t2 = Clock::now();
    const double c2 = cpu_ms();
    engine_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    bare_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    engine_cpu.push_back(c1 - c0);
    bare_cpu.push_back(c2 - c1);
  }
  whisper_free(ctx);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double m_engine = median(engine_ms), m_bare = median(bare_ms);
  const double c_engine = median(engine_cpu), c_bare = median(bare_cpu);
  std::printf("\nPaired run, %d alternating pairs, %.1f s of audio, %u decoding threads:\n", pairs,
              double(g_audio.size()) / engine::kSampleRate, WhisperEngine::n_threads(false));
  std::printf("                                   wall median   CPU median\n");
  std::printf("  WhisperEngine::transcribe_inner  %8.2f ms   %8.2f ms\n", m_engine, c_engine);
  std::printf("  bare whisper_full                %8.2f ms   %8.2f ms\n", m_bare, c_bare);
  std::printf("  ratio engine / bare              %8.3f      %8.3f     (target <= 1.05)\n", m_engine / m_bare,
              c_engine / c_bare);
}

// This process's resident and anonymous memory, in MB.
struct Memory {
  double rss = 0;
  double anon = 0;
};
Memory own_memory() {
  std::FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
  Memory m;
  if (file == nullptr) return m;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    long kib = 0;
    if (std::sscanf(line, "Rss: %ld kB", &kib) == 1) m.rss = double(kib) / 1024;
    if (std::sscanf(line, "Anonymous: %ld kB", &kib) == 1) m.anon = double(kib) / 1024;
  }
  std::fclose(file);
  return m;
}

// Alternating rounds: a dictation with the state kept from the one before;
// after the idle minute has passed on a fake clock and the release has run, a
// dictation that makes the state anew; after another release, a dictation
// whose state was made at the recording's start (untimed: it overlaps the
// recording).
void release_cost(int rounds) {
  tindlewick::test_support::FakeClock clock;
  tindlewick::test_support::ManualTaskRunner runner;
  tindlewick::runtime::TimerService timers(clock, runner);
  WhisperEngine e = load_engine();
  e.release_state_when_idle(timers, tindlewick::whisper::models::kDecodeStateKeptFor);
  using Clock = std::chrono::steady_clock;
  const auto timed = [&] {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(engine_once(e));
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  std::vector<double> returned_rss, returned_anon;
  const auto release = [&] {
    const Memory before = own_memory();
    clock.advance(tindlewick::whisper::models::kDecodeStateKeptFor);
    timers.fire_due();
    runner.run_all();
    const Memory after = own_memory();
    if (e.holds_decode_state()) {
      std::fprintf(stderr, "the idle state was not released\n");
      std::exit(1);
    }
    returned_rss.push_back(before.rss - after.rss);
    returned_anon.push_back(before.anon - after.anon);
  };
  (void)timed();  // the state made once, outside the figures
  std::vector<double> kept_ms, fresh_ms, prepared_ms, prepare_ms;
  for (int i = 0; i < rounds; ++i) {
    kept_ms.push_back(timed());
    release();
    fresh_ms.push_back(timed());
    release();
    const auto t0 = Clock::now();
    if (!e.state_preparer().prepare()) {
      std::fprintf(stderr, "the state could not be prepared\n");
      std::exit(1);
    }
    prepare_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    prepared_ms.push_back(timed());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double kept = median(kept_ms), fresh = median(fresh_ms), prepared = median(prepared_ms);
  std::printf(
      "\nDecoding state released after %lld s idle, %d alternating rounds, %.1f s of audio:\n",
      static_cast<long long>(std::chrono::seconds(tindlewick::whisper::models::kDecodeStateKeptFor).count()),
      rounds, double(g_audio.size()) / engine::kSampleRate);
  std::printf("  dictation with the state kept                 %8.2f ms (median)\n", kept);
  std::printf("  dictation after the release, state made by it %8.2f ms (median): %+.2f ms\n", fresh,
              fresh - kept);
  std::printf("  making the state at the recording's start     %8.2f ms (median, while the user speaks)\n",
              median(prepare_ms));
  std::printf("  dictation after the release, state made then  %8.2f ms (median)\n", prepared);
  std::printf("  cost of the release to the next dictation     %+8.2f ms (target <= 20)\n", prepared - kept);
  std::printf(
      "  memory the release gives back                 %8.1f MB resident, %.1f MB anonymous (medians)\n",
      median(returned_rss), median(returned_anon));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) {
    g_model = argv[1];
  } else {
    const char* dir = std::getenv("TW_TEST_DATA");
    g_model = std::filesystem::path(dir && *dir ? dir : TW_TEST_DATA_DEFAULT) / "tiny-script-en.bin";
  }
  engine::route_whisper_log();  // both sides: whisper.cpp's chatter off the console
  g_audio = speech_like(3.0);
  std::printf("Model: %s\n", g_model.c_str());
  benchmark::RunSpecifiedBenchmarks();
  paired_ratio(15);
  release_cost(11);
  benchmark::Shutdown();
  return 0;
}
