#include "audio/fixed_ratio_converter.h"

#include <fftw3.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>
#include <vector>

namespace tindlewick::audio {
namespace {

// FFTW's planner keeps process-wide state and is not thread-safe; executing a
// finished plan is. Every plan is made and destroyed under this lock.
std::mutex& planner_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Transition band of the low-pass, as a fraction of the lower of the two
// rates, and where it is centred (as a fraction of the lower Nyquist).
constexpr double kTransition = 0.05;
constexpr double kCutoff = 0.95;

// Blackman-Harris (4-term) window at position t in [0, 1]: sidelobes near
// -92 dB; its main lobe (8 / taps cycles per sample wide) sets the taps
// needed for the transition band.
double blackman_harris(double t) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double x = 2.0 * std::numbers::pi * t;
  return a0 - a1 * std::cos(x) + a2 * std::cos(2 * x) - a3 * std::cos(3 * x);
}

template <typename T>
struct FftwDeleter {
  void operator()(T* p) const { fftwf_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwDeleter<T>>;

template <typename T>
FftwBuffer<T> fftw_alloc(std::size_t n) {
  return FftwBuffer<T>(static_cast<T*>(fftwf_malloc(sizeof(T) * n)));
}

bool is_smooth(std::size_t n, std::initializer_list<std::size_t> primes) {
  for (std::size_t p : primes) {
    while (n % p == 0) n /= p;
  }
  return n == 1;
}

// A window length of at least `minimum` that is a whole number of rate units
// (so the same span holds a whole number of output samples). Lengths made of
// 2, 3 and 5 transform several times faster than lengths with a larger prime
// factor, so a slightly longer window of that kind is preferred.
std::size_t window_length(std::size_t minimum, std::size_t in_unit) {
  const std::size_t first = (minimum + in_unit - 1) / in_unit * in_unit;
  for (auto primes :
       {std::initializer_list<std::size_t>{2, 3, 5}, std::initializer_list<std::size_t>{2, 3, 5, 7}}) {
    for (std::size_t m = first; m <= first + first / 4; m += in_unit) {
      if (m % 2 == 0 && is_smooth(m, primes)) return m;
    }
  }
  return first % 2 == 0 ? first : first + in_unit;
}

}  // namespace

// Geometry. Output sample i of the chunk that ends at input sample E lies at
// input time t_i = E - in_chunk + i * r - d, r = in_chunk / out_chunk, where
// d = (out_chunk / 2, rounded down) * r is the delay in input samples: a whole
// number of output samples, so trimming that many from the front lines the
// output up with the input exactly, also when out_chunk is odd. The kernel
// reaches `reach` input samples either side of t_i. The transform window
// holds input [E - B - M, E - B): its newest B samples are held back because
// no output of this chunk reaches them, which keeps the window (and the
// transforms) short. Cutting the
// filtered window's spectrum to the output band and transforming back
// evaluates the filtered window at positions j * r, so the kernel is shifted
// to make output j = i land on t_i. Every tap of every output of the chunk
// stays inside the window, so no wrapped-around sample contributes and the
// result is an exact linear filter of the input.
struct FixedRatioConverter::Fft {
  std::size_t size_in = 0;             // window length M at the input rate
  std::size_t size_out = 0;            // the same span at the output rate
  std::size_t held_back = 0;           // B
  double delay = 0.0;                  // d, in input samples
  FftwBuffer<float> history;           // M + B latest input samples; the window is the first M
  FftwBuffer<fftwf_complex> spec_in;   // M / 2 + 1 bins
  FftwBuffer<fftwf_complex> filter;    // M / 2 + 1 bins, scaled for the inverse
  FftwBuffer<fftwf_complex> spec_out;  // size_out / 2 + 1 bins
  FftwBuffer<float> time_out;          // size_out
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;

  ~Fft() {
    std::lock_guard lock(planner_mutex());
    if (forward) fftwf_destroy_plan(forward);
    if (inverse) fftwf_destroy_plan(inverse);
  }
};

ChunkSizes fixed_ratio_chunk_sizes(std::uint32_t from_rate, std::uint32_t to_rate,
                                   std::size_t requested_chunk) {
  if (from_rate == 0 || to_rate == 0) return {};
  const std::uint32_t g = std::gcd(from_rate, to_rate);
  const std::size_t in_unit = from_rate / g;
  const std::size_t out_unit = to_rate / g;
  const auto m =
      static_cast<std::size_t>(std::ceil(static_cast<float>(requested_chunk) / static_cast<float>(in_unit)));
  return {m * in_unit, m * out_unit};
}

std::expected<std::unique_ptr<FixedRatioConverter>, std::string> FixedRatioConverter::create(
    std::uint32_t from_rate, std::uint32_t to_rate, std::size_t requested_chunk, std::size_t channels) {
  if (from_rate == 0 || to_rate == 0) {
    return std::unexpected(fmt::format("invalid sample rates: {} Hz to {} Hz", from_rate, to_rate));
  }
  if (channels != 1) return std::unexpected(fmt::format("unsupported channel count {}", channels));
  if (requested_chunk == 0) return std::unexpected(std::string("chunk size must not be 0"));
  const ChunkSizes sizes = fixed_ratio_chunk_sizes(from_rate, to_rate, requested_chunk);
  std::unique_ptr<FixedRatioConverter> converter(new FixedRatioConverter(sizes.input, sizes.output));
  const std::uint32_t g = std::gcd(from_rate, to_rate);
  if (!converter->plan(from_rate / g, to_rate / g))
    return std::unexpected(std::string("FFT planning failed"));
  return converter;
}

FixedRatioConverter::FixedRatioConverter(std::size_t in_chunk, std::size_t out_chunk)
    : in_chunk_(in_chunk), out_chunk_(out_chunk), fft_(std::make_unique<Fft>()) {}

FixedRatioConverter::~FixedRatioConverter() = default;

bool FixedRatioConverter::plan(std::size_t in_unit, std::size_t out_unit) {
  const double c_in = static_cast<double>(in_chunk_);
  const double r = c_in / static_cast<double>(out_chunk_);
  // Taps for the transition band: 8 / taps = kTransition * lower rate / input rate.
  reach_ = std::min(c_in / 2.0, 4.0 * std::max(1.0, r) / kTransition);
  Fft& f = *fft_;
  f.delay = static_cast<double>(output_delay()) * r;
  // The newest tap any output of a chunk needs lies before E - r - d + reach.
  f.held_back = static_cast<std::size_t>(std::max(0.0, std::floor(f.delay + r - reach_ - 1.0)));
  // The oldest lies after E - in_chunk - d - reach.
  const double span = c_in + f.delay - static_cast<double>(f.held_back) + reach_ + 1.0;
  f.size_in = window_length(static_cast<std::size_t>(std::ceil(span)), in_unit);
  f.size_out = f.size_in / in_unit * out_unit;

  f.history = fftw_alloc<float>(f.size_in + f.held_back);
  f.spec_in = fftw_alloc<fftwf_complex>(f.size_in / 2 + 1);
  f.filter = fftw_alloc<fftwf_complex>(f.size_in / 2 + 1);
  f.spec_out = fftw_alloc<fftwf_complex>(f.size_out / 2 + 1);
  f.time_out = fftw_alloc<float>(f.size_out);
  {
    std::lock_guard lock(planner_mutex());
    // Estimated plans: measuring would win about a tenth of the run time but
    // costs a third of a second on the first recording of a process (seconds
    // for an unusual device rate), and estimated plans are the same in every
    // instance, so equal input gives bit-identical output.
    f.forward = fftwf_plan_dft_r2c_1d(static_cast<int>(f.size_in), f.history.get(), f.spec_in.get(),
                                      FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    f.inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(f.size_out), f.spec_out.get(), f.time_out.get(),
                                      FFTW_ESTIMATE);
  }
  if (!f.forward || !f.inverse) return false;
  design_filter();
  reset();
  return true;
}

void FixedRatioConverter::design_filter() {
  Fft& f = *fft_;
  const auto m = static_cast<double>(f.size_in);
  const double c_in = static_cast<double>(in_chunk_);
  // Output j is read at window position j * r; moving the kernel's centre
  // by this much makes it land on t_j.
  const double shift = c_in + f.delay - m - static_cast<double>(f.held_back);
  const double cutoff = 0.5 * std::min(1.0, static_cast<double>(out_chunk_) / c_in) * kCutoff;

  std::vector<double> h(f.size_in, 0.0);
  double sum = 0.0;
  for (std::size_t n = 0; n < f.size_in; ++n) {
    double x = std::fmod(static_cast<double>(n) - shift, m);
    if (x < 0) x += m;
    if (x > m / 2) x -= m;
    if (std::abs(x) >= reach_) continue;
    const double arg = 2.0 * cutoff * x;
    const double sinc = arg == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    h[n] = 2.0 * cutoff * sinc * blackman_harris((x + reach_) / (2.0 * reach_));
    sum += h[n];
  }
  // Unity gain at DC; FFTW does not normalise, so the window length is
  // folded into the filter and the chunk path has no extra scaling pass.
  const double scale = 1.0 / (sum * m);
  float* time = f.history.get();
  for (std::size_t n = 0; n < f.size_in; ++n) time[n] = static_cast<float>(h[n] * scale);
  fftwf_execute(f.forward);
  std::copy_n(&f.spec_in[0][0], 2 * (f.size_in / 2 + 1), &f.filter[0][0]);
}

std::expected<void, std::string> FixedRatioConverter::process(std::span<const float> in,
                                                              std::span<float> out) {
  if (in.size() != in_chunk_) {
    return std::unexpected(fmt::format("expected {} input frames, got {}", in_chunk_, in.size()));
  }
  if (out.size() != out_chunk_) {
    return std::unexpected(fmt::format("expected room for {} output frames, got {}", out_chunk_, out.size()));
  }
  Fft& f = *fft_;
  float* history = f.history.get();
  const std::size_t length = f.size_in + f.held_back;
  std::copy(history + in_chunk_, history + length, history);
  std::copy(in.begin(), in.end(), history + (length - in_chunk_));
  fftwf_execute(f.forward);

  // Keep the bins both rates can represent; the output's Nyquist bin must be
  // real, and when going up, the input's Nyquist bin and everything above it
  // are empty.
  const std::size_t bins_in = f.size_in / 2 + 1;
  const std::size_t bins_out = f.size_out / 2 + 1;
  const std::size_t shared = std::min(bins_in, bins_out);
  const float* x = &f.spec_in[0][0];
  const float* h = &f.filter[0][0];
  float* y = &f.spec_out[0][0];
  for (std::size_t k = 0; k < shared; ++k) {
    const float xr = x[2 * k], xi = x[2 * k + 1];
    const float hr = h[2 * k], hi = h[2 * k + 1];
    y[2 * k] = xr * hr - xi * hi;
    y[2 * k + 1] = xr * hi + xi * hr;
  }
  if (bins_out <= bins_in) {
    if (f.size_out % 2 == 0) y[2 * (bins_out - 1) + 1] = 0.0f;
  } else {
    y[2 * (bins_in - 1)] = 0.0f;
    y[2 * (bins_in - 1) + 1] = 0.0f;
    std::fill(y + 2 * bins_in, y + 2 * bins_out, 0.0f);
  }
  fftwf_execute(f.inverse);
  std::copy_n(f.time_out.get(), out_chunk_, out.begin());
  return {};
}

void FixedRatioConverter::reset() { std::fill_n(fft_->history.get(), fft_->size_in + fft_->held_back, 0.0f); }

}  // namespace tindlewick::audio
