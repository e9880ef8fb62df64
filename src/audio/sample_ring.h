#pragma once
// A single-producer, single-consumer queue of float samples with a fixed
// capacity, allocated once. The producer (the audio thread) and the consumer
// (the capture thread) never wait for each other: both only read and publish
// an atomic index. What does not fit is dropped and counted.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tindlewick::audio {

class SampleRing {
 public:
  // Capacity is rounded up to a power of two.
  explicit SampleRing(std::size_t capacity)
      : capacity_(std::bit_ceil(std::max<std::size_t>(capacity, 2))),
        mask_(capacity_ - 1),
        data_(std::make_unique<float[]>(capacity_)) {}

  std::size_t capacity() const { return capacity_; }

  // Producer only. Queues what fits; returns the number queued.
  std::size_t push(std::span<const float> samples) noexcept {
    const std::size_t write = write_.load(std::memory_order_relaxed);
    const std::size_t read = read_.load(std::memory_order_acquire);
    const std::size_t n = std::min(samples.size(), capacity_ - (write - read));
    const std::size_t at = write & mask_;
    const std::size_t first = std::min(n, capacity_ - at);
    std::copy_n(samples.begin(), first, data_.get() + at);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), n - first, data_.get());
    write_.store(write + n, std::memory_order_release);
    if (n < samples.size()) dropped_.fetch_add(samples.size() - n, std::memory_order_relaxed);
    return n;
  }

  // Consumer only. Calls `sink(span)` with everything queued (in at most two
  // pieces) and frees it.
  template <typename Sink>
  std::size_t drain(Sink&& sink) {
    const std::size_t read = read_.load(std::memory_order_relaxed);
    const std::size_t write = write_.load(std::memory_order_acquire);
    const std::size_t n = write - read;
    if (n == 0) return 0;
    const std::size_t at = read & mask_;
    const std::size_t first = std::min(n, capacity_ - at);
    sink(std::span<const float>(data_.get() + at, first));
    if (n > first) sink(std::span<const float>(data_.get(), n - first));
    read_.store(read + n, std::memory_order_release);
    return n;
  }

  // Samples dropped because the queue was full, since the last call.
  std::uint64_t take_dropped() { return dropped_.exchange(0, std::memory_order_relaxed); }

 private:
  const std::size_t capacity_;
  const std::size_t mask_;
  std::unique_ptr<float[]> data_;
  std::atomic<std::size_t> write_{0};
  std::atomic<std::size_t> read_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace tindlewick::audio
