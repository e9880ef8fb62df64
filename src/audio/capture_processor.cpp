/*
 * Carries samples from the device callback to the shared buffer in two steps joined by a queue.
 * on_data converts and mixes a device buffer block by block, pushes the mono samples and now and
 * then leaves a level in atomics; drain, on another thread, empties the queue into the shared
 * buffer and emits that level. The two sides share only the queue and the atomics.
 */
#include "audio/capture_processor.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "core/logging.h"

namespace tindlewick::audio {
namespace {

TW_LOGGER("tindlewick_lib::audio::capture");

}  // namespace

std::size_t mix_to_mono(std::span<const float> interleaved, std::uint16_t channels,
                        std::span<float> out) noexcept {
  if (channels < 2) {
    std::copy(interleaved.begin(), interleaved.end(), out.begin());
    return interleaved.size();
  }
  // With 2 channels, the five samples 1, 1, 0.5, 0.5, 1 give 1, 0.5 and 0.5: the last group has
  // one sample but is still divided by 2.
  const float divisor = static_cast<float>(channels);
  std::size_t n = 0;
  for (std::size_t at = 0; at < interleaved.size(); at += channels) {
    const std::size_t end = std::min(interleaved.size(), at + channels);
    float sum = 0.0f;
    for (std::size_t i = at; i < end; ++i) sum += interleaved[i];
    out[n++] = sum / divisor;
  }
  return n;
}

// A channel count of 0 is sized as 1, matching on_data, so a block fits both work buffers.
CaptureProcessor::CaptureProcessor(const InputConfig& config, std::shared_ptr<state::SampleBuffer> buffer,
                                   EventSink& events, const Clock& clock)
    : config_(config),
      buffer_(std::move(buffer)),
      events_(events),
      clock_(clock),
      converted_(kBlockFrames * std::max<std::size_t>(config.channels, 1)),
      mono_(kBlockFrames),
      queue_(kQueueSamples),
      last_level_(clock.now().time_since_epoch().count()) {}

// `samples` counts single values, not frames. A block is a whole number of frames, so none is
// split between blocks: 10,000 stereo samples run as 8,192 and 1,808, giving 4,096 and 904 mono
// samples.
void CaptureProcessor::on_data(const void* data, std::size_t samples) noexcept {
  const std::size_t channels = std::max<std::size_t>(config_.channels, 1);
  const std::size_t block = kBlockFrames * channels;
  const std::size_t width = sample_format_size(config_.format);
  // F32 buffers are used as delivered, without a converted copy.
  const bool direct =
      config_.format == SampleFormat::F32 && reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0;
  float sum_of_squares = 0.0f;
  std::size_t count = 0;
  for (std::size_t at = 0; at < samples; at += block) {
    const std::size_t n = std::min(block, samples - at);
    const float* floats = nullptr;
    if (direct) {
      floats = static_cast<const float*>(data) + at;
    } else {
      if (!convert_to_float(config_.format, static_cast<const unsigned char*>(data) + at * width, n,
                            converted_.data())) {
        return;
      }
      floats = converted_.data();
    }
    process_audio_data(std::span<const float>(floats, n), sum_of_squares, count);
  }

  const auto now = clock_.now().time_since_epoch();
  const auto last = std::chrono::steady_clock::duration(last_level_.load(std::memory_order_relaxed));
  if (now - last >= kLevelInterval) {
    last_level_.store(now.count(), std::memory_order_relaxed);
    // Root mean square of this one device buffer, not of the whole interval, capped at 1; a steady
    // 0.5 gives 0.5, an empty buffer 0.
    const float level =
        count == 0 ? 0.0f : std::min(std::sqrt(sum_of_squares / static_cast<float>(count)), 1.0f);
    pending_level_bits_.store(std::bit_cast<std::uint32_t>(level), std::memory_order_relaxed);
    // The release store pairs with the acquire in drain(), so whoever sees the flag also sees the
    // bits written before it. A level not yet collected is replaced by the newer one.
    level_pending_.store(true, std::memory_order_release);
  }
}

void CaptureProcessor::process_audio_data(std::span<const float> interleaved, float& sum_of_squares,
                                          std::size_t& count) noexcept {
  const std::size_t n = mix_to_mono(interleaved, config_.channels, mono_);
  queue_.push(std::span<const float>(mono_.data(), n));
  for (std::size_t i = 0; i < n; ++i) sum_of_squares += mono_[i] * mono_[i];
  count += n;
}

void CaptureProcessor::on_error(std::string_view description) noexcept {
  try {
    log().error("Audio stream error: {}", description);
    // exchange returns the earlier value, so even with simultaneous errors one caller alone sees
    // false and emits. The catch below matters because an exception leaving a noexcept function
    // ends the program.
    if (!error_reported_.exchange(true)) {
      events_.emit("recording-error",
                   fmt::format("Microphone stream failed mid-recording: {}. Press the hotkey to stop — audio "
                               "captured so far will still be transcribed.",
                               description));
    }
  } catch (...) {
    // Reporting is best effort; the recording goes on either way.
  }
}

std::size_t CaptureProcessor::drain() {
  const std::size_t moved = queue_.drain([this](std::span<const float> piece) {
    // The buffer is locked for each piece separately; growing the vector may reallocate, which is
    // why it happens on this side.
    buffer_->with(
        [piece](std::vector<float>& samples) { samples.insert(samples.end(), piece.begin(), piece.end()); });
  });
  if (const auto dropped = queue_.take_dropped(); dropped > 0) {
    log().warn("[Audio] Capture thread fell behind; {} samples were lost", dropped);
  }
  if (level_pending_.exchange(false, std::memory_order_acquire)) {
    const float level = std::bit_cast<float>(pending_level_bits_.load(std::memory_order_relaxed));
    events_.emit("audio-level", level);
  }
  return moved;
}

}  // namespace tindlewick::audio
