#pragma once
// A fixed-ratio sample-rate converter working on fixed-size chunks, built on
// FFTW (single precision).
//
// For rates (from, to) with g = gcd(from, to) and m = ceil(requested / (from/g))
// (the division in single precision), every call takes exactly
// input_chunk() = m * from/g frames and returns exactly output_chunk() = m * to/g
// frames. Consecutive calls form one continuous signal (overlap state is kept),
// and the output lags the input by exactly output_delay() = output_chunk() / 2
// frames (rounded down, so always a whole number of output frames, also for an
// odd chunk): the first output_delay() frames of a fresh converter precede the
// first input sample, and frame output_delay() + k is the signal at input
// instant k * from / to.
//
// Filtering: the latest window of input (a little over one chunk) is filtered
// in the frequency domain by a linear-phase windowed-sinc low-pass whose
// transition band ends at the lower Nyquist frequency, the spectrum is cut (or zero-extended) to the target
// rate's band, and the inverse transform evaluates the filtered signal on the
// output grid. The kernel is placed so that output sample i of a chunk lies
// output_delay() output samples before the corresponding input instant.
//
// One instance belongs to one thread at a time; separate instances may be used
// and created concurrently.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace tindlewick::audio {

class FixedRatioConverter {
 public:
  // Fails with a description when a rate is 0, the channel count is not 1 or
  // the requested chunk is 0.
  static std::expected<std::unique_ptr<FixedRatioConverter>, std::string> create(std::uint32_t from_rate,
                                                                                 std::uint32_t to_rate,
                                                                                 std::size_t requested_chunk,
                                                                                 std::size_t channels);
  ~FixedRatioConverter();
  FixedRatioConverter(const FixedRatioConverter&) = delete;
  FixedRatioConverter& operator=(const FixedRatioConverter&) = delete;

  std::size_t input_chunk() const { return in_chunk_; }
  std::size_t output_chunk() const { return out_chunk_; }
  // Output frames that precede the first input sample.
  std::size_t output_delay() const { return out_chunk_ / 2; }

  // Converts one chunk: `in` must hold exactly input_chunk() frames and `out`
  // room for exactly output_chunk(); anything else fails with a description and
  // leaves the converter's state unchanged. Does not allocate.
  std::expected<void, std::string> process(std::span<const float> in, std::span<float> out);

  // Forgets the overlap state, as if freshly created.
  void reset();

 private:
  struct Fft;
  FixedRatioConverter(std::size_t in_chunk, std::size_t out_chunk);
  bool plan(std::size_t in_unit, std::size_t out_unit);
  void design_filter();

  std::size_t in_chunk_;
  std::size_t out_chunk_;
  double reach_ = 0.0;  // input samples the kernel reaches either side
  std::unique_ptr<Fft> fft_;
};

// The chunk sizes create() would choose, without building anything.
struct ChunkSizes {
  std::size_t input = 0;
  std::size_t output = 0;
};
ChunkSizes fixed_ratio_chunk_sizes(std::uint32_t from_rate, std::uint32_t to_rate,
                                   std::size_t requested_chunk);

}  // namespace tindlewick::audio
