#pragma once
// The data path of one recording. The audio thread calls on_data with each
// device buffer: it converts the samples to float, mixes them to mono, queues
// them and, at most once per 50 ms, publishes the buffer's level. The capture
// thread calls drain() often: it moves the queued samples into the shared
// buffer and emits the published level as `audio-level`.
//
// Why two halves: the audio thread must never allocate, block on I/O or wait
// for a lock that another thread holds while doing other work (a reader
// copying a long recording, a reallocation of the buffer). So on_data only
// writes into memory reserved here at construction (a conversion block, a
// mono block and a lock-free queue), reads the clock, and publishes the level
// through atomics. Buffers longer than a block are processed block by block.
// The growable shared buffer, its lock and the event sink are touched only by
// drain(), on the capture thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "audio/input_backend.h"
#include "audio/sample_ring.h"
#include "core/clock.h"
#include "core/events.h"
#include "state/app_state.h"

namespace tindlewick::audio {

// Mixes interleaved samples to mono into `out` (room for ceil(n / channels)):
// fewer than 2 channels are copied; otherwise each group of `channels`
// samples (the last may be shorter) gives its sum, added in order, divided by
// the full channel count. Returns the number of mono samples. No allocation.
std::size_t mix_to_mono(std::span<const float> interleaved, std::uint16_t channels,
                        std::span<float> out) noexcept;

class CaptureProcessor final : public InputStreamHandler {
 public:
  static constexpr std::chrono::milliseconds kLevelInterval{50};
  static constexpr std::size_t kBlockFrames = 4'096;
  // About 21 s at 48 kHz: the capture thread drains every few milliseconds.
  static constexpr std::size_t kQueueSamples = std::size_t{1} << 20;

  // The level clock starts now (the moment the device configuration was
  // read), so the first level can come 50 ms later.
  CaptureProcessor(const InputConfig& config, std::shared_ptr<state::SampleBuffer> buffer, EventSink& events,
                   const Clock& clock);

  // Audio thread.
  void on_data(const void* data, std::size_t samples) noexcept override;
  // Library threads: logs every error; only the first of this recording
  // emits `recording-error`.
  void on_error(std::string_view description) noexcept override;

  // Capture thread: appends the queued samples to the shared buffer, then
  // emits the published level, if any. Returns the number of samples moved.
  std::size_t drain();

 private:
  void process_audio_data(std::span<const float> interleaved, float& sum_of_squares,
                          std::size_t& count) noexcept;

  const InputConfig config_;
  const std::shared_ptr<state::SampleBuffer> buffer_;
  EventSink& events_;
  const Clock& clock_;
  std::vector<float> converted_;  // kBlockFrames * channels
  std::vector<float> mono_;       // kBlockFrames
  SampleRing queue_;
  std::atomic<std::chrono::steady_clock::rep> last_level_{0};
  std::atomic<std::uint32_t> pending_level_bits_{0};
  std::atomic<bool> level_pending_{false};
  std::atomic<bool> error_reported_{false};
};

}  // namespace tindlewick::audio
