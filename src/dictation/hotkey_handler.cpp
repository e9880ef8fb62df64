/*
 * Turns hotkey events into pool tasks, so the hotkey callback itself returns without waiting for
 * dictation work.
 */
#include <fmt/format.h>

#include "dictation/pipeline_run.h"

namespace tindlewick::dictation {

void on_shortcut(Dictation& d, hotkeys::ShortcutId id, hotkeys::ShortcutState state) {
  if (state == hotkeys::ShortcutState::Pressed) {
    // Raised before the press task is queued, so the flag already stands when a quick release
    // queues its own task.
    d.press_in_flight.store(true);
    d.services.tasks.spawn([&d, id] { press_task(d, id); });
  } else {
    d.services.tasks.spawn([&d] { release_task(d); });
  }
}

Result<void> setup_hotkeys(Dictation& d) {
  auto& s = d.services;
  const auto failure = TW_TRY(hotkeys::setup_hotkeys(
      d.registration,
      [&d](hotkeys::ShortcutId id, hotkeys::ShortcutState state) { on_shortcut(d, id, state); }));
  // A hotkey that fails to register is only logged; setup still succeeds.
  if (failure) {
    s.steps.log(s.steps.new_session_id(), "hotkey_registration_failed", "failed",
                fmt::format("hotkey={}, error={}", failure->hotkey, failure->error));
  }
  return {};
}

}  // namespace tindlewick::dictation
