#pragma once
// The audio-input library as capture and the device list see it: devices,
// the default input device, a device's default input configuration, and
// input streams that call a handler with every buffer. The Linux
// implementation is PortAudio (audio/input_backend_portaudio.h); tests use an
// in-memory fake.
//
// Implementations are thread-safe: the device list may be read from the IPC
// thread while the capture thread opens a stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sample_format.h"
#include "core/error.h"

namespace tindlewick::audio {

struct InputDevice {
  int id = -1;                      // the backend's handle for the device
  std::optional<std::string> name;  // absent when the name cannot be read
  bool can_record = false;          // has at least one input channel
};

struct InputConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

// What a stream calls. on_data runs on the audio system's real-time thread:
// it must not allocate, block on I/O or wait on a lock held across other
// work. on_error may run on any of the library's threads.
class InputStreamHandler {
 public:
  virtual ~InputStreamHandler() = default;
  // `data` holds `samples` interleaved samples in the stream's format (a
  // whole number of frames from a real device).
  virtual void on_data(const void* data, std::size_t samples) noexcept = 0;
  // The library could not deliver a buffer, or the device went away.
  virtual void on_error(std::string_view description) noexcept = 0;
};

// An open input stream. Destroying it stops capture: once the destructor has
// returned, the handler is not called any more.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivering buffers. Fails with Audio and the library's description.
  virtual Result<void> play() = 0;
};

// The description a stream reports when its device disappears.
inline constexpr std::string_view kDeviceLostDescription =
    "The requested device is no longer available. For example, it has been unplugged.";

class InputBackend {
 public:
  virtual ~InputBackend() = default;
  // Every device in the library's order, including those that only play.
  // Fails with Audio and the library's description.
  virtual Result<std::vector<InputDevice>> devices() = 0;
  // Asks the library again which devices exist, for libraries that only
  // look once (a microphone plugged in later would be missing). Does nothing
  // while a stream is open. Devices handed out before stay usable by name.
  virtual void refresh_devices() {}
  // The system's default input device, if there is one.
  virtual std::optional<InputDevice> default_input_device() = 0;
  // The device's default input configuration. Fails with Audio and the
  // library's description.
  virtual Result<InputConfig> default_input_config(const InputDevice& device) = 0;
  // Opens (but does not start) a stream with the configuration's rate,
  // channel count and format and the system's default buffer size. The
  // handler must outlive the stream. Fails with Audio and the library's
  // description.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                                  const InputConfig& config,
                                                                  InputStreamHandler& handler) = 0;
};

}  // namespace tindlewick::audio
