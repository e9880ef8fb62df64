/*
 * Adapts audio capture to the interface used by the recording triggers and the pipeline: both
 * calls are forwarded as they are, results and errors included, with no state or lock added.
 */
#include "dictation/capture_control.h"

namespace tindlewick::dictation {
namespace {

class AudioCaptureControl final : public CaptureControl {
 public:
  explicit AudioCaptureControl(audio::capture::AudioCapture& capture) : capture_(capture) {}
  Result<void> start_recording() override { return capture_.start_recording(); }
  Result<audio::capture::CapturedAudio> stop_recording() override { return capture_.stop_capture(); }

 private:
  // Borrowed: destroying the control leaves the capture as it is.
  audio::capture::AudioCapture& capture_;
};

}  // namespace

std::unique_ptr<CaptureControl> capture_control_over(audio::capture::AudioCapture& capture) {
  return std::make_unique<AudioCaptureControl>(capture);
}

}  // namespace tindlewick::dictation
