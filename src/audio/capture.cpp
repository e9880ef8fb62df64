/*
 * Runs a recording as a pair of calls around a worker thread. A start clears the shared samples,
 * sets `capturing` and hands the new thread a StopChannel; the thread opens the stream, then
 * alternates between waiting on that channel and draining the processor into the shared buffer. A
 * stop sends on the channel, joins the thread and only then copies the buffer. `capturing` decides
 * whether a start or a stop is accepted; it is cleared by the stop, by a thread that could not be
 * started, or by the capture thread when its run returns an error.
 */
#include "audio/capture.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <system_error>

#include "audio/capture_processor.h"
#include "core/logging.h"

namespace tindlewick::audio::capture {
namespace {

TW_LOGGER("tindlewick_lib::audio::capture");

// How often the capture thread moves queued samples into the shared buffer
// (and so how stale live typing's view of the recording can be) while it
// waits for the stop message.
constexpr std::chrono::milliseconds kDrainInterval{10};

}  // namespace

// The stop channel between stop_recording (the sending side, kept in the
// sender slot) and one capture thread (the receiving side). Messages carry no
// data. Also carries the description of a failure that escaped the thread.
class StopChannel {
 public:
  enum class Received { Message, Disconnected, Nothing };

  void send() {
    {
      std::lock_guard lock(mutex_);
      ++messages_;
    }
    changed_.notify_all();
  }
  // Drops the sending side: the receiver sees Disconnected once the queued
  // messages are taken.
  void close_sender() {
    {
      std::lock_guard lock(mutex_);
      sender_open_ = false;
    }
    changed_.notify_all();
  }
  Received wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping as well as after each wake-up, so a send made
    // before the wait is not lost and a spurious wake-up does not end it early.
    changed_.wait_for(lock, timeout, [this] { return messages_ > 0 || !sender_open_; });
    // Queued messages win over a closed sender. After send() and close_sender(), the first wait
    // returns Message and the next one Disconnected, so an ordinary stop is not taken for a lost
    // sender.
    if (messages_ > 0) {
      --messages_;
      return Received::Message;
    }
    return sender_open_ ? Received::Nothing : Received::Disconnected;
  }
  void set_panic(std::string description) {
    std::lock_guard lock(mutex_);
    panic_ = std::move(description);
  }
  std::optional<std::string> panic() const {
    std::lock_guard lock(mutex_);
    return panic_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int messages_ = 0;
  bool sender_open_ = true;
  std::optional<std::string> panic_;
};

// Keeps the channel beside the thread because channel_ is reset before the join; the failure text
// must still be readable afterwards.
struct CaptureThread {
  std::thread thread;
  std::shared_ptr<StopChannel> channel;
};

AudioCapture::AudioCapture(std::shared_ptr<state::AppState> state, CaptureServices services)
    : state_(std::move(state)), services_(std::move(services)) {}

// Also covers a thread that has already failed: its handle stays stored until someone joins it,
// and the thread uses `this`, so it must end before the members are destroyed.
AudioCapture::~AudioCapture() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  {
    std::lock_guard lock(sender_mutex_);
    if (channel_) {
      channel_->send();
      channel_->close_sender();
      channel_.reset();
    }
  }
  join_capture_thread();
}

std::optional<std::string> AudioCapture::join_capture_thread() {
  std::lock_guard lock(handle_mutex_);
  if (!thread_) return std::nullopt;
  // Moving the handle out leaves thread_ empty, so a second call returns nullopt at once. The
  // failure text is read after the join, when the thread can no longer set it.
  std::unique_ptr<CaptureThread> previous = std::move(thread_);
  if (previous->thread.joinable()) previous->thread.join();
  return previous->channel->panic();
}

Result<void> AudioCapture::start_recording() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  log().info("[Audio] start_recording called");
  state::AppState& state = *state_;
  if (state.capturing.load()) {
    log().warn("[Audio] Already recording, returning error");
    return std::unexpected(TindlewickError::recording("Already recording"));
  }

  // A failed recording clears `capturing` before its last hook, so its thread may still be
  // finishing here. Waiting lets its `recording_ended` arrive before this recording's first hook.
  join_capture_thread();  // a finished thread of an earlier recording

  if (auto admitted = services_.hooks.admit_recording(); !admitted)
    return std::unexpected(std::move(admitted).error());

  // Before the thread exists: a device that fails at once sends the thread
  // down its error path, whose end must be the last word. Called after the
  // thread started, `starting` could come after the thread's end and leave
  // the application showing a recording.
  services_.hooks.recording_starting();

  // clear() keeps the capacity, so usual recordings reuse the memory. Only a larger reservation is
  // swapped for a new one: a capacity of 5,000,000 samples drops to 2,880,000, while 1,000,000 is
  // left as it is.
  state.recorded_samples->with([](std::vector<float>& samples) {
    samples.clear();
    if (samples.capacity() > kRetainedCapacity) {
      std::vector<float> smaller;
      smaller.reserve(kRetainedCapacity);
      samples.swap(smaller);
    }
  });

  // Set before the thread starts: a device that fails at once makes the thread store false, and a
  // later store of true here would overwrite that.
  state.capturing.store(true);
  log().info("[Audio] State set to Recording, buffer cleared");

  auto channel = std::make_shared<StopChannel>();
  {
    std::lock_guard lock(sender_mutex_);
    // A recording that failed by itself leaves its channel in the slot, since the capture thread
    // never touches channel_.
    if (channel_) channel_->close_sender();
    channel_ = channel;
  }

  auto started = std::make_unique<CaptureThread>();
  started->channel = channel;
  try {
    // The lambda shares ownership of the channel, so it lives as long as the thread does. `this`
    // is a plain pointer, kept valid by the join in the destructor.
    started->thread = services_.start_thread([this, channel] { capture_thread(*channel); });
  } catch (const std::system_error& e) {
    // Nothing runs that would ever clear the recording state: undo it here.
    {
      std::lock_guard lock(sender_mutex_);
      channel_.reset();
    }
    state.capturing.store(false);
    services_.hooks.capture_stopped();
    services_.hooks.recording_ended(CaptureEnd::NotStarted);
    log().error("[Audio] Could not start the audio capture thread: {}", e.what());
    return std::unexpected(
        TindlewickError::audio(fmt::format("Could not start the audio capture thread: {}", e.what())));
  }
  {
    std::lock_guard lock(handle_mutex_);
    thread_ = std::move(started);
  }

  services_.hooks.recording_started();
  log().info("[Audio] Recording started, event emitted");
  return {};
}

Result<std::vector<float>> AudioCapture::stop_recording() {
  auto captured = TW_TRY(stop_capture());
  return std::move(captured.samples);
}

Result<CapturedAudio> AudioCapture::stop_capture() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  log().info("[Audio] stop_recording called");
  state::AppState& state = *state_;
  if (!state.capturing.load()) {
    log().warn("[Audio] Not recording, returning error");
    return std::unexpected(not_recording());
  }

  log().info("[Audio] Sending stop command to audio thread...");
  {
    std::lock_guard lock(sender_mutex_);
    // The message goes out before the sender closes, so the thread logs a stop command and not a
    // disconnected channel.
    if (channel_) {
      const auto sent = services_.clock.now();
      channel_->send();
      log().info("[Pipeline Timing] Send stop command: {:.2f}ms", elapsed_ms_exact(services_.clock, sent));
      channel_->close_sender();
      channel_.reset();
    } else {
      log().warn("[Audio] No audio thread sender found!");
    }
  }

  const auto joining = services_.clock.now();
  // The join has to come before the copy below: the thread does its last drain after the stream is
  // gone, and those samples would otherwise be missing. A failure that escaped the thread is only
  // logged, and the samples gathered until then are still returned.
  if (auto panic = join_capture_thread()) {
    log().warn("[Audio] Audio thread panicked during join: {:?}", *panic);
  }
  log().info("[Pipeline Timing] Audio thread join: {:.2f}ms", elapsed_ms_exact(services_.clock, joining));

  state.capturing.store(false);
  services_.hooks.capture_stopped();

  const auto copying = services_.clock.now();
  // A copy, so the shared buffer keeps the recording until the next start clears it.
  std::vector<float> samples = state.recorded_samples->get();
  const std::uint32_t rate = state.capture_sample_rate.get();
  log().info("[Pipeline Timing] Acquire mutex + clone buffer: {:.2f}ms",
             elapsed_ms_exact(services_.clock, copying));

  services_.events.emit("recording-stopped", samples.size());
  services_.hooks.recording_ended(CaptureEnd::Stopped);
  // 96,000 samples at 48,000 Hz give 2.00 s. The rate is tested first because it may be zero.
  const double seconds = rate == 0 ? 0.0 : static_cast<double>(samples.size()) / rate;
  log().info("[Pipeline Timing] Buffer: {} samples at {}Hz = {:.2f}s", samples.size(), rate, seconds);
  return CapturedAudio{std::move(samples), rate};
}

// An error result is announced here and clears `capturing`, so a later stop answers
// not_recording(). An exception is only stored in the channel and leaves `capturing` set, which
// lets the next stop run its full course and collect it. Neither may leave the thread function.
void AudioCapture::capture_thread(StopChannel& channel) {
  try {
    log().info("[Audio] Audio capture thread started");
    if (auto result = run_audio_capture(channel); !result) {
      const std::string text = result.error().to_string();
      log().error("[Audio] Audio capture error: {}", text);
      // Cleared before the event and the end hook, so whoever hears of the failure already finds
      // the recording over.
      state_->capturing.store(false);
      services_.hooks.capture_stopped();
      services_.events.emit("recording-error", text);
      services_.hooks.recording_ended(CaptureEnd::Failed);
    }
    log().info("[Audio] Audio capture thread exiting");
  } catch (const std::exception& e) {
    // Like a crash of the thread: the next stop reports it and goes on.
    channel.set_panic(e.what());
  } catch (...) {
    channel.set_panic("unknown failure");
  }
}

// An empty result means "use the default device". With no configured name that is silent; a
// configured name that is not found, or a device list that cannot be read, also logs and emits the
// fallback event.
std::optional<InputDevice> AudioCapture::find_device(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  if (auto devices = services_.backend.devices()) {
    for (const InputDevice& device : *devices) {
      if (device.can_record && device.name && *device.name == *name) return device;
    }
  }
  log().warn("Selected device '{}' not found, falling back to default", *name);
  services_.events.emit("audio-device-fallback", *name);
  return std::nullopt;
}

void AudioCapture::report_no_input_device(const std::optional<std::string>& selected) {
  const std::string shown = selected.value_or("default");
  services_.hooks.no_input_device(shown);
  services_.events.emit("audio-capture-failed", {{"reason", "no_input_device"}, {"selected", shown}});
}

Result<void> AudioCapture::run_audio_capture(StopChannel& channel) {
  // Copies the choice out, so the settings are not held locked while devices are searched and
  // opened.
  const auto selected =
      state_->app_settings.with([](const auto& settings) { return settings.selected_device; });

  std::optional<InputDevice> device = find_device(selected);
  if (!device) device = services_.backend.default_input_device();
  if (!device) {
    report_no_input_device(selected);
    return std::unexpected(TindlewickError::audio("No input device found"));
  }
  log().info("Using input device: {}", device->name.value_or(""));

  const InputConfig config = TW_TRY(services_.backend.default_input_config(*device));
  // Published before the stream exists, so the rate is in place before the first samples arrive.
  state_->capture_sample_rate.set(config.sample_rate);
  log().info("Audio config: {}Hz, {} channels, format: {}", config.sample_rate, config.channels,
             sample_format_name(config.format));

  // Declared before the stream, so on every early return the stream is destroyed first and cannot
  // call into a processor that is gone.
  CaptureProcessor processor(config, state_->recorded_samples, services_.events, services_.clock);
  if (!is_supported_capture_format(config.format)) {
    return std::unexpected(TindlewickError::audio(
        fmt::format("Unsupported sample format: {}", sample_format_name(config.format))));
  }
  std::unique_ptr<InputStream> stream =
      TW_TRY(services_.backend.build_input_stream(*device, config, processor));
  TW_TRY(stream->play());
  log().info("Audio stream playing");
  services_.events.emit("recording-started", nullptr);

  // Each pass drains whatever the wait returned, so samples move about every 10 ms and a stop is
  // noticed without waiting out the interval.
  for (;;) {
    const auto received = channel.wait_for(kDrainInterval);
    processor.drain();
    if (received == StopChannel::Received::Message) {
      log().info("Received stop command");
      break;
    }
    if (received == StopChannel::Received::Disconnected) {
      log().warn("Audio command channel disconnected");
      break;
    }
  }
  stream.reset();     // stops capture: no buffer arrives after this
  processor.drain();  // what arrived before the stream stopped
  return {};
}

}  // namespace tindlewick::audio::capture
