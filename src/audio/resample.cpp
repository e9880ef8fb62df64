/*
 * Converts mono float audio to 16 kHz, either as one finished buffer or piece by piece. Both ways
 * get a fixed-ratio converter from make_converter; it takes input_chunk() samples and gives
 * output_chunk() samples per call, and keeps filter history between calls, so chunks must arrive
 * in order. The whole-buffer way drains and trims that history at the end, while
 * StreamingResampler holds the samples that do not fill a chunk in pending_ until more arrive.
 */
#include "audio/resample.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "core/logging.h"

namespace tindlewick::audio::resample {
namespace {

TW_LOGGER("tindlewick_lib::audio::resample");

// kRequestedChunk is only a request: callers size their buffers by the converter's own
// input_chunk() and output_chunk().
Result<std::unique_ptr<FixedRatioConverter>> make_converter(std::uint32_t source_rate) {
  auto converter = FixedRatioConverter::create(source_rate, kTargetRate, kRequestedChunk, 1);
  if (!converter) {
    return std::unexpected(
        TindlewickError::audio(fmt::format("Resampler creation failed: {}", converter.error())));
  }
  return std::move(*converter);
}

}  // namespace

Result<std::vector<float>> resample_to_16khz_mono(std::span<const float> samples, std::uint32_t source_rate,
                                                  const Clock& clock) {
  const auto started = clock.now();
  const std::size_t n = samples.size();
  log().info("[Pipeline Timing] resample_to_16khz_mono: input {} samples, source_rate={}Hz", n, source_rate);
  if (source_rate == kTargetRate) {
    log().info("[Pipeline Timing] Source rate matches target, no resampling needed");
    return std::vector<float>(samples.begin(), samples.end());
  }
  // Tested before the converter is built, so an empty recording succeeds whatever its rate.
  if (n == 0) {
    log().info("[Pipeline Timing] Empty input, no resampling needed");
    return std::vector<float>{};
  }

  auto step = clock.now();
  auto converter = TW_TRY(make_converter(source_rate));
  log().info("[Pipeline Timing] Create resampler: {:.2f}ms", elapsed_ms_exact(clock, step));

  const std::size_t c_in = converter->input_chunk();
  const std::size_t c_out = converter->output_chunk();
  const double ratio = static_cast<double>(kTargetRate) / static_cast<double>(source_rate);
  std::vector<float> output;
  // Room for the result plus slack for padding, flush and delay: 1000 samples at 48000 Hz reserve
  // 333 + 1024 = 1357 floats. It only saves reallocations; convert still grows the vector as
  // needed.
  output.reserve(static_cast<std::size_t>(std::trunc(ratio * static_cast<double>(n))) + 1'024);

  // Appends one converted chunk to output. The span is taken after the resize, because growing the
  // vector may move its storage.
  const auto convert = [&](std::span<const float> chunk, const char* what) -> Result<void> {
    const std::size_t at = output.size();
    output.resize(at + c_out);
    auto done = converter->process(chunk, std::span<float>(output).subspan(at, c_out));
    if (!done) return std::unexpected(TindlewickError::audio(fmt::format("{}: {}", what, done.error())));
    return {};
  };

  step = clock.now();
  std::size_t chunks = 0;
  std::size_t offset = 0;
  // Stops when less than a whole chunk is left: with c_in = 1024 and n = 2500 it converts two
  // chunks and leaves offset at 2048, with 452 samples for the tail.
  for (; offset + c_in <= n; offset += c_in, ++chunks) {
    TW_TRY(convert(samples.subspan(offset, c_in), "Resampling failed"));
  }
  log().info("[Pipeline Timing] Processing loop: {:.2f}ms ({} chunks)", elapsed_ms_exact(clock, step),
             chunks);

  step = clock.now();
  std::vector<float> padded(c_in, 0.0f);
  // Skipped when n is a multiple of c_in; then only the flush chunk follows.
  if (offset < n) {
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(offset), samples.end(), padded.begin());
    TW_TRY(convert(padded, "Resampling tail failed"));
    // The buffer is used again for the flush, which would otherwise repeat the tail's audio.
    std::fill(padded.begin(), padded.end(), 0.0f);
  }
  // Pushes out the audio the filter still holds back; without it the end of the recording would be
  // lost once the delay is cut from the front.
  TW_TRY(convert(padded, "Resampling flush failed"));

  // The converter's delay is exactly this whole number of output samples.
  const std::size_t delay = std::min(output.size(), converter->output_delay());
  output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(delay));
  // The length is cut only after the delay is gone, or real audio would be cut instead. For 1000
  // samples at 48000 Hz the target is round(333.33) = 333; a shorter output is not padded.
  const auto target = static_cast<std::size_t>(std::round(ratio * static_cast<double>(n)));
  if (output.size() > target) output.resize(target);
  log().info("[Pipeline Timing] Tail handling: {:.2f}ms", elapsed_ms_exact(clock, step));
  log().info("[Pipeline Timing] Resampled {} -> {} samples ({}Hz -> {}Hz), total: {:.2f}ms", n, output.size(),
             source_rate, kTargetRate, elapsed_ms_exact(clock, started));
  return output;
}

// A null converter is what marks pass-through for push.
Result<StreamingResampler> StreamingResampler::create(std::uint32_t capture_rate) {
  if (capture_rate == kTargetRate) return StreamingResampler(nullptr);
  return StreamingResampler(TW_TRY(make_converter(capture_rate)));
}

// chunk_size_ is declared before converter_ and so is initialised first, while the parameter still
// owns the converter. Swapping the two members would read a moved-from pointer.
StreamingResampler::StreamingResampler(std::unique_ptr<FixedRatioConverter> converter)
    : chunk_size_(converter ? converter->input_chunk() : 0), converter_(std::move(converter)) {}

Result<std::vector<float>> StreamingResampler::push(std::span<const float> samples) {
  if (!converter_) return std::vector<float>(samples.begin(), samples.end());
  pending_.insert(pending_.end(), samples.begin(), samples.end());

  const std::size_t c_out = converter_->output_chunk();
  // With a chunk size of 1024 and 2500 samples pending this gives 2 chunks, and 452 samples stay
  // for the next push. The chunk size 0 of pass-through has already returned above.
  const std::size_t chunks = pending_.size() / chunk_size_;
  std::vector<float> output(chunks * c_out);
  for (std::size_t i = 0; i < chunks; ++i) {
    auto done = converter_->process(std::span<const float>(pending_).subspan(i * chunk_size_, chunk_size_),
                                    std::span<float>(output).subspan(i * c_out, c_out));
    if (!done) {
      // Cannot happen with the converter's own chunk sizes. Should it, the
      // samples stay pending, although the chunks converted before it have
      // already moved the converter's history on.
      return std::unexpected(
          TindlewickError::audio(fmt::format("Streaming resample failed: {}", done.error())));
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(chunks * chunk_size_));
  return output;
}

}  // namespace tindlewick::audio::resample
