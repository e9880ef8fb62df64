#include <fmt/format.h>

#include "dictation/pipeline_run.h"

namespace tindlewick::dictation {
namespace {

bool push_to_talk(Dictation& d) {
  return d.services.state.app_settings.with(
      [](const settings::AppSettings& a) { return a.recording_mode == "push_to_talk"; });
}

void emit_busy(Dictation& d) { d.services.events.emit("hotkey-busy", nullptr); }

// Starts a recording: capture, live typing, the length cap. The start instant
// is kept only once the capture has started, so a refused start neither
// replaces the instant of the recording under way (which would remove its
// cap) nor leaves a stale one behind.
Result<void> start_sequence(Dictation& d) {
  auto& s = d.services;
  const auto started = s.clock.now();
  TW_TRY(s.capture.start_recording());
  s.session.recording_began(started);
  s.live_typing.maybe_start(s.session.target());
  arm_recording_cap(d, started);
  return {};
}

// The stop of a push-to-talk release: the pipeline when still recording.
void stop_on_release(Dictation& d) {
  if (d.services.state.recording_state.get() != state::RecordingState::Recording) return;
  if (auto run = full_pipeline_with_telemetry(d); !run)
    dictation_log().error("Pipeline error: {}", run.error().to_string());
}

}  // namespace

void press_task(Dictation& d, hotkeys::ShortcutId id) {
  auto& s = d.services;
  const auto mode = s.state.mode_shortcuts.with([&](const std::map<std::uint32_t, std::string>& table) {
    auto it = table.find(id);
    return it == table.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  });
  const bool hold = push_to_talk(d);
  s.session.choose_mode(mode);

  Result<void> outcome;
  try {
    outcome = hold ? start_recording_if_idle(d) : toggle_recording(d);
  } catch (...) {
    d.press_in_flight.store(false);
    throw;
  }
  // Sequentially consistent with the release task's store-then-load of the
  // two flags, so at least one side sees the other's write.
  d.press_in_flight.store(false);
  if (!outcome) dictation_log().error("Pipeline error: {}", outcome.error().to_string());

  // A release that stopped waiting for this press is acted on now, so a
  // recording whose start took long still stops when the key is let go.
  if (d.release_deferred.exchange(false) && push_to_talk(d)) stop_on_release(d);
}

void release_task(Dictation& d) {
  auto& s = d.services;
  if (!push_to_talk(d)) return;
  for (int poll = 0; poll < s.limits.release_polls && d.press_in_flight.load(); ++poll)
    s.clock.sleep_for(s.limits.release_poll_interval);
  if (d.press_in_flight.load()) {
    // The press is still being handled: hand the stop to its task. If it
    // finished in the meantime it may not have seen the hand-over; whichever
    // side claims the flag first acts.
    d.release_deferred.store(true);
    if (d.press_in_flight.load() || !d.release_deferred.exchange(false)) return;
  }
  stop_on_release(d);
}

Result<void> toggle_recording(Dictation& d) {
  auto& s = d.services;
  auto& log = dictation_log();
  if (!s.state.voice_enabled.load(std::memory_order_acquire)) {
    log.info("Hotkey ignored — voice is disabled");
    return {};
  }
  const auto recording = s.state.recording_state.get();
  switch (recording) {
    case state::RecordingState::Recording:
      return full_pipeline_with_telemetry(d);
    case state::RecordingState::Transcribing:
    case state::RecordingState::Processing:
    case state::RecordingState::Pasting:
      log.info("Ignoring hotkey in state: {}", recording);
      emit_busy(d);
      return {};
    case state::RecordingState::Idle:
      break;
  }
  if (s.session.running()) {
    log.info("Ignoring hotkey press — pipeline in flight");
    emit_busy(d);
    return {};
  }
  return start_sequence(d);
}

Result<void> toggle_from_ui(Dictation& d) {
  d.services.session.choose_mode(std::nullopt);
  return toggle_recording(d);
}

Result<void> start_recording_if_idle(Dictation& d) {
  auto& s = d.services;
  if (!s.state.voice_enabled.load(std::memory_order_acquire)) return {};
  if (s.session.running()) {
    dictation_log().info("Ignoring hotkey press — pipeline in flight");
    emit_busy(d);
    return {};
  }
  if (s.state.recording_state.get() != state::RecordingState::Idle) return {};
  return start_sequence(d);
}

void arm_recording_cap(Dictation& d, std::chrono::steady_clock::time_point started) {
  auto& s = d.services;
  const auto id = s.timers.schedule_at(started + s.limits.recording_cap, [&d, started] {
    auto& s = d.services;
    if (s.session.started_at() != started) return;  // that recording has ended
    if (s.state.recording_state.get() != state::RecordingState::Recording) return;
    dictation_log().warn("[Pipeline] Recording hit the length cap; stopping and transcribing it");
    s.events.emit("recording-limit-reached", nullptr);
    if (auto run = full_pipeline_with_telemetry(d); !run)
      dictation_log().error("Pipeline error after length cap: {}", run.error().to_string());
  });
  // The previous recording's cap can no longer fire usefully: its instant
  // has been replaced.
  if (auto previous = d.cap_timer.replace(id)) s.timers.cancel(*previous);
}

}  // namespace tindlewick::dictation
