/*
 * Turns each capture callback into calls on the session, tray, pill, live typing and telemetry,
 * and stores nothing between calls: the phase and the target live in the session. The tray
 * indicator lit in recording_starting goes out in recording_ended, since capture_stopped changes
 * the phase alone.
 */
#include "dictation/recording_hooks.h"

#include <fmt/format.h>

#include "dictation/pipeline_run.h"

namespace tindlewick::dictation {

Result<void> RecordingHooks::admit_recording() {
  auto admitted = s_.session.admit_recording();
  if (!admitted) dictation_log().warn("[Audio] Pipeline in flight, refusing to start a new recording");
  return admitted;
}

void RecordingHooks::recording_starting() {
  // Stays default-constructed when no frontmost app is found and is still handed on below, which
  // overwrites the previous recording's target.
  paste::DeliveryTarget target;
  if (auto app = s_.focus.frontmost_app()) {
    target = paste::DeliveryTarget{
        app->pid, app->bundle_id,
        app->window_id != 0 ? std::optional<std::uint64_t>(app->window_id) : std::nullopt};
    dictation_log().info("[Audio] Saved target frontmost app: pid={}, bundle={}", app->pid, app->bundle_id);
  } else {
    dictation_log().warn("[Audio] Could not determine frontmost app at record-start; cleared stale target");
  }
  s_.tray.apply_indicator(true);
  s_.session.recording_starting(std::move(target));
}

void RecordingHooks::recording_started() {
  s_.pill.ensure_pill_on_top();
  if (s_.prepare_transcription) s_.prepare_transcription();
}

void RecordingHooks::capture_stopped() { s_.session.capture_stopped(); }

void RecordingHooks::recording_ended(audio::capture::CaptureEnd how) {
  s_.tray.apply_indicator(false);
  // The task captures the LiveTyping reference rather than `this`, so it does not touch the hooks
  // object.
  if (how == audio::capture::CaptureEnd::Failed)
    s_.tasks.spawn([&live = s_.live_typing] { (void)live.stop(); });
}

void RecordingHooks::no_input_device(const std::string& selected) {
  s_.steps.log(s_.steps.new_session_id(), "audio_capture_failed", "failed",
               fmt::format("reason=no_input_device, selected={}", selected));
}

}  // namespace tindlewick::dictation
