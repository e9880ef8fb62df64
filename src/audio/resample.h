#pragma once
// Conversion of mono 32-bit float samples from the capture rate to the 16 kHz
// that speech recognition takes, in one call for a finished recording or
// chunk by chunk while recording.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/fixed_ratio_converter.h"
#include "core/clock.h"
#include "core/error.h"

namespace tindlewick::audio::resample {

inline constexpr std::uint32_t kTargetRate = 16'000;
inline constexpr std::size_t kRequestedChunk = 1'024;

// Converts a whole recording. At 16 kHz the input is returned as it is; an
// empty input gives an empty result without building a converter. Otherwise
// the signal is converted in whole chunks, the zero-padded tail and one flush
// chunk of zeros drain the filter, the converter's delay is removed from the
// front and the result is cut to round(16000 / rate * n) samples.
// Fails with an Audio error ("Resampler creation failed: ...", "Resampling
// failed: ...", "Resampling tail failed: ...", "Resampling flush failed: ...").
// Its step timings are logged as read on `clock`. Pure; any thread.
Result<std::vector<float>> resample_to_16khz_mono(std::span<const float> samples, std::uint32_t source_rate,
                                                  const Clock& clock = system_clock());

// Converts audio while it is being recorded, for partial decodes. Only whole
// converter chunks are converted; the rest waits for the next push. Nothing is
// padded, flushed or trimmed, so the output starts with the converter's delay
// and lags the input by that delay plus what is pending. Owned by one thread.
class StreamingResampler {
 public:
  // At 16 kHz there is no converter (chunk size 0) and push passes samples
  // through. Fails with Audio "Resampler creation failed: ..." (rate 0).
  static Result<StreamingResampler> create(std::uint32_t capture_rate);

  // The 16 kHz samples that became ready with this call (possibly none).
  // On failure ("Streaming resample failed: ...") nothing is converted and the
  // new samples stay pending with the earlier ones.
  Result<std::vector<float>> push(std::span<const float> samples);

  std::size_t chunk_size() const { return chunk_size_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  explicit StreamingResampler(std::unique_ptr<FixedRatioConverter> converter);

  std::vector<float> pending_;
  std::size_t chunk_size_ = 0;
  std::unique_ptr<FixedRatioConverter> converter_;
};

}  // namespace tindlewick::audio::resample
