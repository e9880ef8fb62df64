#include "audio/input_backend_portaudio.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tindlewick::audio {
namespace {

// ALSA prints to stderr whenever a probed card or plug-in is missing, which
// device enumeration does a lot of. Those are not errors of ours.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

TindlewickError pa_error(PaError code) { return TindlewickError::audio(Pa_GetErrorText(code)); }

InputDevice describe(PaDeviceIndex index) {
  InputDevice device;
  device.id = index;
  if (const PaDeviceInfo* info = Pa_GetDeviceInfo(index)) {
    if (info->name) device.name = info->name;
    device.can_record = info->maxInputChannels > 0;
  }
  return device;
}

class PortAudioStream final : public InputStream {
 public:
  PortAudioStream(std::mutex& library_mutex, InputStreamHandler& handler, std::size_t channels)
      : library_mutex_(library_mutex), handler_(handler), channels_(channels) {}

  ~PortAudioStream() override {
    if (!stream_) return;
    closing_.store(true);
    std::lock_guard lock(library_mutex_);
    Pa_StopStream(stream_);  // waits for the callback to return
    Pa_CloseStream(stream_);
  }

  Result<void> open(const PaStreamParameters& parameters, double rate) {
    std::lock_guard lock(library_mutex_);
    PaError error = Pa_OpenStream(&stream_, &parameters, nullptr, rate, paFramesPerBufferUnspecified,
                                  paNoFlag, &PortAudioStream::on_buffer, this);
    if (error != paNoError) {
      stream_ = nullptr;
      return std::unexpected(pa_error(error));
    }
    error = Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::on_finished);
    if (error != paNoError) return std::unexpected(pa_error(error));
    return {};
  }

  Result<void> play() override {
    std::lock_guard lock(library_mutex_);
    if (const PaError error = Pa_StartStream(stream_); error != paNoError)
      return std::unexpected(pa_error(error));
    return {};
  }

 private:
  // PortAudio's real-time thread. Input overflows (an occasional lost
  // buffer) are not worth stopping a dictation for and are ignored.
  static int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    if (input) self->handler_.on_data(input, frames * self->channels_);
    return paContinue;
  }

  // PortAudio has no device-lost notice of its own: a stream that finishes
  // while nobody stopped it has lost its device (the ALSA host thread ends on
  // the device's error).
  static void on_finished(void* user) {
    auto* self = static_cast<PortAudioStream*>(user);
    if (!self->closing_.load()) self->handler_.on_error(kDeviceLostDescription);
  }

  std::mutex& library_mutex_;
  InputStreamHandler& handler_;
  const std::size_t channels_;
  PaStream* stream_ = nullptr;
  std::atomic<bool> closing_{false};
};

class PortAudioBackend final : public InputBackend {
 public:
  ~PortAudioBackend() override { Pa_Terminate(); }

  Result<std::vector<InputDevice>> devices() override {
    std::lock_guard lock(mutex_);
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return std::unexpected(pa_error(count));
    std::vector<InputDevice> out;
    out.reserve(static_cast<std::size_t>(count));
    for (PaDeviceIndex i = 0; i < count; ++i) out.push_back(describe(i));
    return out;
  }

  std::optional<InputDevice> default_input_device() override {
    std::lock_guard lock(mutex_);
    const PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    return describe(index);
  }

  Result<InputConfig> default_input_config(const InputDevice& device) override {
    std::lock_guard lock(mutex_);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device.id);
    if (!info) return std::unexpected(pa_error(paInvalidDevice));
    if (info->maxInputChannels <= 0) return std::unexpected(pa_error(paInvalidChannelCount));
    InputConfig config;
    config.sample_rate = static_cast<std::uint32_t>(info->defaultSampleRate);
    // ALSA's "default", "pulse" and plug-in devices report 128 channels.
    config.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));
    config.format = SampleFormat::F32;
    return config;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                          const InputConfig& config,
                                                          InputStreamHandler& handler) override {
    if (config.format != SampleFormat::F32) {
      return std::unexpected(pa_error(paSampleFormatNotSupported));
    }
    PaStreamParameters parameters{};
    parameters.device = device.id;
    parameters.channelCount = config.channels;
    parameters.sampleFormat = paFloat32;
    {
      std::lock_guard lock(mutex_);
      const PaDeviceInfo* info = Pa_GetDeviceInfo(device.id);
      if (!info) return std::unexpected(pa_error(paInvalidDevice));
      parameters.suggestedLatency = info->defaultLowInputLatency;
    }
    auto stream = std::make_unique<PortAudioStream>(mutex_, handler, config.channels);
    TW_TRY(stream->open(parameters, config.sample_rate));
    return stream;
  }

 private:
  // PortAudio's device and stream calls are not thread-safe; the callbacks
  // never take this lock.
  std::mutex mutex_;
};

}  // namespace

Result<std::unique_ptr<InputBackend>> make_portaudio_backend() {
  snd_lib_error_set_handler(&ignore_alsa_error);
  if (const PaError error = Pa_Initialize(); error != paNoError) return std::unexpected(pa_error(error));
  return std::make_unique<PortAudioBackend>();
}

}  // namespace tindlewick::audio
