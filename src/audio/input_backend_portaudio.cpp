#include "audio/input_backend_portaudio.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace tindlewick::audio {
namespace {

// ALSA prints to stderr whenever a probed card or plug-in is missing, which
// device enumeration does a lot of. Those are not errors of ours.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// PortAudio probes for a JACK server each time it initialises, and libjack
// prints its failure to connect ("Cannot connect to server socket", "jack
// server is not running...") to stderr when none runs, which is the normal
// case on a desktop. Its messages are printed as libjack would only while
// PortAudio found a server, so a running JACK still reports its troubles.
std::atomic<bool> jack_server_found{false};

void on_jack_message(const char* text) {
  if (jack_server_found.load()) std::fprintf(stderr, "%s\n", text);
}

// Pa_Initialize with libjack quiet unless a JACK server answers its probe.
PaError initialise_portaudio() {
  jack_server_found.store(false);
  jack_set_error_function(&on_jack_message);
  jack_set_info_function(&on_jack_message);
  const PaError error = Pa_Initialize();
  jack_server_found.store(error == paNoError && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0);
  return error;
}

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

// PortAudio's device and stream calls are not thread-safe: every one is made
// under this lock (the audio callbacks never take it). Open streams are
// counted, because the library may only be re-initialised without any.
struct Library {
  std::mutex mutex;
  int open_streams = 0;
  bool initialised = false;
};

class PortAudioStream final : public InputStream {
 public:
  PortAudioStream(Library& library, InputStreamHandler& handler, std::size_t channels)
      : library_(library), handler_(handler), channels_(channels) {}

  ~PortAudioStream() override {
    if (!stream_) return;
    closing_.store(true);
    std::lock_guard lock(library_.mutex);
    Pa_StopStream(stream_);  // waits for the callback to return
    Pa_CloseStream(stream_);
    --library_.open_streams;
  }

  // Called with the library's lock held.
  Result<void> open(const PaStreamParameters& parameters, double rate) {
    PaError error = Pa_OpenStream(&stream_, &parameters, nullptr, rate, paFramesPerBufferUnspecified,
                                  paNoFlag, &PortAudioStream::on_buffer, this);
    if (error != paNoError) {
      stream_ = nullptr;
      return std::unexpected(pa_error(error));
    }
    ++library_.open_streams;
    error = Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::on_finished);
    if (error != paNoError) return std::unexpected(pa_error(error));
    return {};
  }

  Result<void> play() override {
    std::lock_guard lock(library_.mutex);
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

  Library& library_;
  InputStreamHandler& handler_;
  const std::size_t channels_;
  PaStream* stream_ = nullptr;
  std::atomic<bool> closing_{false};
};

class PortAudioBackend final : public InputBackend {
 public:
  PortAudioBackend() { library_.initialised = true; }
  ~PortAudioBackend() override {
    if (library_.initialised) Pa_Terminate();
  }

  void refresh_devices() override {
    std::lock_guard lock(library_.mutex);
    if (library_.open_streams > 0) return;
    if (library_.initialised) Pa_Terminate();
    library_.initialised = initialise_portaudio() == paNoError;
  }

  Result<std::vector<InputDevice>> devices() override {
    std::lock_guard lock(library_.mutex);
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return std::unexpected(pa_error(count));
    std::vector<InputDevice> out;
    out.reserve(static_cast<std::size_t>(count));
    for (PaDeviceIndex i = 0; i < count; ++i) out.push_back(describe(i));
    return out;
  }

  std::optional<InputDevice> default_input_device() override {
    std::lock_guard lock(library_.mutex);
    const PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return std::nullopt;
    return describe(index);
  }

  Result<InputConfig> default_input_config(const InputDevice& device) override {
    std::lock_guard lock(library_.mutex);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(resolve(device));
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
    std::lock_guard lock(library_.mutex);
    PaStreamParameters parameters{};
    parameters.device = resolve(device);
    const PaDeviceInfo* info = Pa_GetDeviceInfo(parameters.device);
    if (!info) return std::unexpected(pa_error(paInvalidDevice));
    parameters.channelCount = config.channels;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowInputLatency;
    auto stream = std::make_unique<PortAudioStream>(library_, handler, config.channels);
    TW_TRY(stream->open(parameters, config.sample_rate));
    return stream;
  }

 private:
  // The device's index now: a refresh in between may have renumbered the
  // devices, so a named device is found again by its name.
  PaDeviceIndex resolve(const InputDevice& device) const {
    if (!device.name) return device.id;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (device.id >= 0 && device.id < count) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(device.id);
      if (info && info->name && *device.name == info->name) return device.id;
    }
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info && info->name && *device.name == info->name && info->maxInputChannels > 0) return i;
    }
    return paNoDevice;
  }

  Library library_;
};

}  // namespace

Result<std::unique_ptr<InputBackend>> make_portaudio_backend() {
  snd_lib_error_set_handler(&ignore_alsa_error);
  if (const PaError error = initialise_portaudio(); error != paNoError)
    return std::unexpected(pa_error(error));
  return std::make_unique<PortAudioBackend>();
}

}  // namespace tindlewick::audio
