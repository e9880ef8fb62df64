/*
 * Works out when keystrokes may go to the dictation target and which ones to send. Pressing Return
 * and the correction of live-typed text share one order: release held modifiers, check the focus,
 * then send keys through the injector. A delivery is passed to the optional record callback after
 * it succeeded, so a failure leaves the caller's record as it was. State lives in the caller's
 * InjectServices.
 */
#include "paste/inject.h"

#include "core/logging.h"

namespace tindlewick::paste::inject {
namespace {

TW_LOGGER("tindlewick_lib::paste::inject");

void record(InjectServices& services, std::string_view text) {
  if (services.record_delivery) services.record_delivery(text);
}

}  // namespace

void release_held_modifiers(InjectServices& services) {
  const auto start = services.clock.now();
  // The keys are looked at before any sleep, so nothing held means no delay. A key held throughout
  // costs about 60 polls of 10 ms before the forced release.
  while (services.injector.held_modifiers() != 0) {
    if (services.clock.now() - start >= kModifierWait) {
      log().warn("[Inject] modifier(s) still held after {} ms; releasing them before injecting",
                 kModifierWait.count());
      services.injector.release_modifiers();
      if (services.injector.held_modifiers() != 0)
        log().warn(
            "[Inject] modifier(s) still held after releasing them (held on a keyboard); injecting anyway");
      return;
    }
    services.clock.sleep_for(kModifierPoll);
  }
}

bool target_is_foreground(InjectServices& services) {
  const auto pid = services.target.pid;
  if (!pid) return false;
  const auto front = services.focus.frontmost_app();
  if (!front) return false;
  if (front->pid != *pid) return false;
  const auto bundle = services.target.bundle_id;
  // An empty class on either side proves nothing, so the pid match then stands.
  if (bundle && !bundle->empty() && !front->bundle_id.empty() && *bundle != front->bundle_id) return false;
  const auto window = services.target.window_id;
  if (window && *window != 0 && front->window_id != 0 && *window != front->window_id) return false;
  return true;
}

Result<void> press_enter_into_target(InjectServices& services) {
  release_held_modifiers(services);
  if (!target_is_foreground(services))
    return std::unexpected(
        TindlewickError::paste("dictation target is no longer the focused window; not pressing Enter"));
  // A modifier pressed during the focus check would turn the Return into a shortcut.
  release_held_modifiers(services);
  if (auto typed = services.injector.inject_text_delta(0, "\n"); !typed)
    return std::unexpected(TindlewickError::paste(typed.error().message));
  // The Return sent the line: whatever is delivered next starts a new one,
  // and a leading space there would begin the next message (or hide the next
  // shell command from the history).
  record(services, "\n");
  return {};
}

Result<void> reconcile(InjectServices& services, std::string_view typed, std::string_view final_text) {
  // Equal texts need no keys, so the focus is not checked and the delivery still counts.
  if (typed == final_text) {
    record(services, final_text);
    return {};
  }
  release_held_modifiers(services);
  if (!target_is_foreground(services)) {
    log().warn("[Live] target not focused at reconcile; leaving live-typed text as-is");
    return std::unexpected(
        TindlewickError::paste("dictation target lost focus before the live-typed text could be finalised"));
  }
  const auto correction = native::compute_injection(typed, final_text);
  if (auto done = services.injector.inject_text_delta(correction.backspaces, correction.insert); !done)
    return std::unexpected(TindlewickError::paste(done.error().message));
  record(services, final_text);
  return {};
}

}  // namespace tindlewick::paste::inject
