// Converts ten minutes of 48 kHz audio to 16 kHz with our fixed-ratio
// converter and with libsoxr at very-high quality, prints both times and their
// ratio, and measures the stop-band rejection of both.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <soxr.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/resample.h"

namespace {

// Times two converters on one shared generated signal, then works out the frequency figures
// outside the benchmark library. A reporter keeps the time of each run under its benchmark name
// while still printing the usual table, and main looks the two names up again to print the ratio.
// The rejection and pass-band figures send sines through either converter, passed in as a callable
// taking samples and a source rate, and compare output levels.
constexpr std::uint32_t kSourceRate = 48'000;
constexpr std::size_t kTenMinutes = 600 * kSourceRate;

// Speech-band content: a few tones plus noise, at a speech-like level.
const std::vector<float>& ten_minutes() {
  // Built on the first call and then shared. Both benchmarks call this before their timed loop, so
  // generating the 28,800,000 samples is not measured, and the fixed seed keeps the input the same
  // from run to run.
  static const std::vector<float> samples = [] {
    std::vector<float> s(kTenMinutes);
    std::mt19937 gen(42);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (std::size_t i = 0; i < s.size(); ++i) {
      const double t = static_cast<double>(i) / kSourceRate;
      s[i] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 220 * t) +
                                0.05 * std::sin(2 * std::numbers::pi * 1'700 * t)) +
             noise(gen);
    }
    return s;
  }();
  return samples;
}

// libsoxr's streaming interface in 4,096-frame pieces plus the end-of-input
// drain: its fastest use (the one-shot helper allocates for the whole signal
// and runs slower).
std::vector<float> soxr_vhq(std::span<const float> in, std::uint32_t rate) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(rate, 16'000, 1, &error, &io, &quality, nullptr);
  if (error) throw std::runtime_error(error);
  // Room for the expected output plus a margin: 28,800,000 samples at 48 kHz give 9,600,000 +
  // 4,096.
  std::vector<float> out(static_cast<std::size_t>(std::ceil(in.size() * 16'000.0 / rate)) + 4'096);
  std::size_t written = 0;
  constexpr std::size_t kPiece = 4'096;
  for (std::size_t at = 0;;) {
    // Once the input is used up, a null pointer with length 0 tells libsoxr that no more will
    // come, and it starts to hand out what its filter still holds.
    const bool end = at >= in.size();
    const std::size_t n = end ? 0 : std::min(kPiece, in.size() - at);
    size_t done_in = 0, done_out = 0;
    error = soxr_process(soxr, end ? nullptr : in.data() + at, n, &done_in, out.data() + written,
                         out.size() - written, &done_out);
    if (error) throw std::runtime_error(error);
    // Advance by what was consumed, not by what was offered, since libsoxr may take less than the
    // whole piece.
    at += done_in;
    written += done_out;
    // No output before the end is normal while the filter fills, so only an empty answer during
    // the drain stops the loop.
    if (end && done_out == 0) break;
  }
  soxr_delete(soxr);
  out.resize(written);
  return out;
}

void BM_OurConverter_TenMinutes48k(benchmark::State& state) {
  const auto& input = ten_minutes();
  for (auto _ : state) {
    auto out = tindlewick::audio::resample::resample_to_16khz_mono(input, kSourceRate);
    benchmark::DoNotOptimize(out);
  }
}
// MinTime becomes part of the reported name as "/min_time:2.000", which main searches for; change
// both together.
BENCHMARK(BM_OurConverter_TenMinutes48k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SoxrVeryHigh_TenMinutes48k(benchmark::State& state) {
  const auto& input = ten_minutes();
  for (auto _ : state) {
    auto out = soxr_vhq(input, kSourceRate);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SoxrVeryHigh_TenMinutes48k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Sums in double, so that millions of small float squares do not lose precision. The span must not
// be empty, as the mean divides by its size.
double rms(std::span<const float> s) {
  double sum = 0;
  for (float x : s) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

// Worst output level (dB relative to the same sine in the pass band) of a
// full-scale sine swept across the stop band (8 kHz to just below Nyquist),
// measured away from the signal's edges.
template <typename Convert>
double gain_db(std::uint32_t rate, double frequency, Convert convert);

template <typename Convert>
double stop_band_rejection_db(std::uint32_t rate, Convert convert) {
  const std::size_t n = 2 * rate;
  auto sine = [&](double f) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
      s[i] = static_cast<float>(std::sin(2 * std::numbers::pi * f * i / rate));
    return s;
  };
  // Keeps the middle half of the output, away from the filter's start and end transients: two
  // seconds give about 32,000 samples, of which 8,000 to 24,000 are measured.
  auto level = [&](double f) {
    const auto out = convert(sine(f), rate);
    return rms(std::span<const float>(out).subspan(out.size() / 4, out.size() / 2));
  };
  const double reference = level(1'000.0);
  // Lies below any level the loop can yield: the 1e-20 floor against a sine's RMS of about 0.707
  // is roughly -397 dB.
  double worst = -400.0;
  for (double f = 8'000.0; f < rate / 2.0; f += 250.0) {
    // The loudest remainder decides. A level of one millionth of the reference is -120 dB,
    // returned as a rejection of 120; the floor avoids the logarithm of zero.
    worst = std::max(worst, 20.0 * std::log10(std::max(level(f), 1e-20) / reference));
  }
  return -worst;
}

// Gain (dB) of a sine at `frequency` relative to one at 1 kHz.
template <typename Convert>
double gain_db(std::uint32_t rate, double frequency, Convert convert) {
  auto level = [&](double f) {
    std::vector<float> s(2 * rate);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<float>(std::sin(2 * std::numbers::pi * f * i / rate));
    const auto out = convert(s, rate);
    return rms(std::span<const float>(out).subspan(out.size() / 4, out.size() / 2));
  };
  // 0 dB means no loss against 1 kHz; half the level would give about -6 dB.
  return 20.0 * std::log10(level(frequency) / level(1'000.0));
}

class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The adjusted time is in the unit set at registration, so the map holds milliseconds only
    // while both benchmarks ask for them.
    for (const auto& run : runs) times_ms[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_ms;
};

}  // namespace

int main(int argc, char** argv) {
  spdlog::set_level(spdlog::level::warn);
  benchmark::Initialize(&argc, argv);
  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto ours = reporter.times_ms.find("BM_OurConverter_TenMinutes48k/min_time:2.000");
  const auto soxr = reporter.times_ms.find("BM_SoxrVeryHigh_TenMinutes48k/min_time:2.000");
  // A benchmark filter on the command line can leave out either run; the comparison is then
  // skipped, while the frequency figures below are still printed.
  if (ours != reporter.times_ms.end() && soxr != reporter.times_ms.end()) {
    fmt::print("\nTen minutes of 48 kHz mono to 16 kHz:\n");
    fmt::print("  ours            {:8.1f} ms\n", ours->second);
    fmt::print("  libsoxr VHQ     {:8.1f} ms\n", soxr->second);
    fmt::print("  ratio ours/soxr {:8.2f}   (target <= 1.00)\n", ours->second / soxr->second);
  }
  // Unwraps our converter's result so that it has the same call shape as soxr_vhq.
  auto our_convert = [](std::span<const float> in, std::uint32_t rate) {
    return tindlewick::audio::resample::resample_to_16khz_mono(in, rate).value();
  };
  fmt::print("\nStop-band rejection (worst sine from 8 kHz up to the source Nyquist):\n");
  // 48,000 to 16,000 is a plain 3:1 step, while 44,100 needs the ratio 441:160, so both kinds are
  // covered.
  for (std::uint32_t rate : {48'000u, 44'100u}) {
    fmt::print("  {} Hz: ours {:6.1f} dB, libsoxr VHQ {:6.1f} dB\n", rate,
               stop_band_rejection_db(rate, our_convert), stop_band_rejection_db(rate, soxr_vhq));
  }
  fmt::print("\nPass band (gain relative to 1 kHz, 48000 Hz input):\n");
  for (double f : {4'000.0, 7'000.0, 7'500.0}) {
    fmt::print("  {:5.0f} Hz: ours {:7.3f} dB, libsoxr VHQ {:7.3f} dB\n", f, gain_db(48'000, f, our_convert),
               gain_db(48'000, f, soxr_vhq));
  }
  return 0;
}
