#pragma once
// Starting and stopping the microphone as the recording triggers and the
// pipeline use it. The application's implementation is audio capture
// (capture_control_over); tests use tests/support/fake_capture_control.h.

#include <memory>

#include "audio/capture.h"
#include "core/error.h"

namespace tindlewick::dictation {

class CaptureControl {
 public:
  virtual ~CaptureControl() = default;
  // audio::capture::AudioCapture::start_recording: sets the state to
  // Recording and starts the capture thread.
  virtual Result<void> start_recording() = 0;
  // audio::capture::AudioCapture::stop_capture: stops the capture, sets the
  // state to Idle and returns the mono samples with their rate. Fails with
  // audio::capture::not_recording() when nothing is recording.
  virtual Result<audio::capture::CapturedAudio> stop_recording() = 0;
};

// The control over a real capture, which must outlive it.
std::unique_ptr<CaptureControl> capture_control_over(audio::capture::AudioCapture& capture);

}  // namespace tindlewick::dictation
