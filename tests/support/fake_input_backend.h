#pragma once
// An in-memory audio-input library: devices with names (or unreadable names),
// per-device default configurations and failures, and streams whose buffers
// the test delivers itself, on its own thread, standing in for the audio
// thread.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/input_backend.h"

namespace tindlewick::test_support {

struct FakeDevice {
  FakeDevice(std::optional<std::string> device_name = std::nullopt, bool records = true)
      : name(std::move(device_name)), can_record(records) {}

  std::optional<std::string> name;  // nullopt: the name cannot be read
  bool can_record = true;
  audio::InputConfig config{48'000, 1, audio::SampleFormat::F32};
  std::optional<std::string> config_error;  // default_input_config fails with this
  std::optional<std::string> build_error;   // build_input_stream fails with this
  std::optional<std::string> play_error;    // play fails with this
  bool throw_on_config = false;             // an unhandled failure on the capture thread
};

class FakeInputBackend final : public audio::InputBackend {
 public:
  // Replaces the device list; `default_index` names the default input device.
  void set_devices(std::vector<FakeDevice> devices, std::optional<int> default_index) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
    default_index_ = default_index;
  }
  void set_list_error(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    list_error_ = std::move(error);
  }

  Result<std::vector<audio::InputDevice>> devices() override {
    std::lock_guard lock(mutex_);
    if (list_error_) return std::unexpected(TindlewickError::audio(*list_error_));
    std::vector<audio::InputDevice> out;
    for (int i = 0; i < static_cast<int>(devices_.size()); ++i) out.push_back(describe(i));
    return out;
  }
  std::optional<audio::InputDevice> default_input_device() override {
    std::lock_guard lock(mutex_);
    if (!default_index_) return std::nullopt;
    return describe(*default_index_);
  }
  Result<audio::InputConfig> default_input_config(const audio::InputDevice& device) override {
    std::lock_guard lock(mutex_);
    const FakeDevice& d = devices_.at(static_cast<std::size_t>(device.id));
    if (d.throw_on_config) throw std::runtime_error("device driver exploded");
    if (d.config_error) return std::unexpected(TindlewickError::audio(*d.config_error));
    return d.config;
  }
  Result<std::unique_ptr<audio::InputStream>> build_input_stream(
      const audio::InputDevice& device, const audio::InputConfig& config,
      audio::InputStreamHandler& handler) override {
    std::lock_guard lock(mutex_);
    const FakeDevice& d = devices_.at(static_cast<std::size_t>(device.id));
    if (d.build_error) return std::unexpected(TindlewickError::audio(*d.build_error));
    ++streams_built_;
    built_on_.push_back(device.id);
    return std::make_unique<Stream>(*this, handler, config, d.play_error);
  }

  // Waits (up to `limit`) until a stream plays; false when none did.
  bool wait_until_playing(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return playing_ != nullptr; });
  }
  // Waits (up to `limit`) until no stream is open any more.
  bool wait_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return open_streams_ == 0; });
  }

  // Hands `samples` raw samples of the playing stream's format to its
  // handler, on the calling thread. False when no stream plays.
  bool deliver_raw(const void* data, std::size_t samples) {
    std::lock_guard lock(mutex_);
    if (!playing_) return false;
    playing_->on_data(data, samples);
    return true;
  }
  template <typename T>
  bool deliver(const std::vector<T>& samples) {
    return deliver_raw(samples.data(), samples.size());
  }
  // Reports a stream error to the playing stream's handler.
  bool fail_stream(std::string_view description) {
    std::lock_guard lock(mutex_);
    if (!playing_) return false;
    playing_->on_error(description);
    return true;
  }

  int streams_built() const {
    std::lock_guard lock(mutex_);
    return streams_built_;
  }
  int open_streams() const {
    std::lock_guard lock(mutex_);
    return open_streams_;
  }
  // Device ids streams were built on, in order.
  std::vector<int> built_on() const {
    std::lock_guard lock(mutex_);
    return built_on_;
  }

 private:
  class Stream final : public audio::InputStream {
   public:
    Stream(FakeInputBackend& backend, audio::InputStreamHandler& handler, audio::InputConfig config,
           std::optional<std::string> play_error)
        : backend_(backend), handler_(handler), play_error_(std::move(play_error)) {
      (void)config;
      ++backend_.open_streams_;  // constructed under the backend's lock
    }
    ~Stream() override {
      {
        std::lock_guard lock(backend_.mutex_);
        if (backend_.playing_ == &handler_) backend_.playing_ = nullptr;
        --backend_.open_streams_;
      }
      backend_.changed_.notify_all();
    }
    Result<void> play() override {
      if (play_error_) return std::unexpected(TindlewickError::audio(*play_error_));
      {
        std::lock_guard lock(backend_.mutex_);
        backend_.playing_ = &handler_;
      }
      backend_.changed_.notify_all();
      return {};
    }

   private:
    FakeInputBackend& backend_;
    audio::InputStreamHandler& handler_;
    std::optional<std::string> play_error_;
  };

  audio::InputDevice describe(int index) const {
    const FakeDevice& d = devices_.at(static_cast<std::size_t>(index));
    return audio::InputDevice{index, d.name, d.can_record};
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FakeDevice> devices_;
  std::optional<int> default_index_;
  std::optional<std::string> list_error_;
  audio::InputStreamHandler* playing_ = nullptr;
  int streams_built_ = 0;
  int open_streams_ = 0;
  std::vector<int> built_on_;
};

}  // namespace tindlewick::test_support
