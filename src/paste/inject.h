#pragma once
// The keystroke decisions that involve the dictation target: waiting for (and then releasing) modifier keys
// the user still holds, checking that the target is still the frontmost window, pressing Return for the
// spoken send command, and turning live-typed text into the final transcript.
//
// Threading: called on the pipeline's thread or the live-typing task, never
// on the GTK main loop: the modifier wait sleeps up to 600 ms. No lock is
// held across a sleep or a keystroke; the target is the caller's copy.

#include <chrono>
#include <functional>
#include <string_view>

#include "core/clock.h"
#include "core/error.h"
#include "native/focus.h"
#include "native/inject.h"
#include "paste/delivery.h"

namespace tindlewick::paste::inject {

// How long to wait for held modifier keys, and how often to look.
inline constexpr std::chrono::milliseconds kModifierWait{600};
inline constexpr std::chrono::milliseconds kModifierPoll{10};

struct InjectServices {
  // The application that had focus when the recording started.
  DeliveryTarget target;
  native::KeyInjector& injector;
  native::FrontmostAppQuery& focus;
  Clock& clock;
  // Remembers a finished delivery (text delivery's record of what was last
  // delivered, for the separator of the next one). May be empty.
  std::function<void(std::string_view)> record_delivery;
};

// Waits while Shift, Control, Alt or Super is held, polling every 10 ms; after
// 600 ms it releases them through the injector rather than type into a
// shortcut, and warns. Never fails.
void release_held_modifiers(InjectServices& services);

// True when the target is known and it is the frontmost application: the same
// process, the same class when both report one, and the same window when a
// window was saved.
bool target_is_foreground(InjectServices& services);

// One Return into the target, for the spoken send command; once pressed it is
// recorded as the delivery (a line break), so the next text gets no leading
// space. Fails (Paste error), recording nothing, when the target is no longer
// frontmost or the keystroke fails.
Result<void> press_enter_into_target(InjectServices& services);

// Turns `typed`, the text live typing left in the target, into `final_text`
// with Backspaces and typing; records the delivery. Fails (Paste error) when
// the target lost the focus or the keystrokes fail.
Result<void> reconcile(InjectServices& services, std::string_view typed, std::string_view final_text);

}  // namespace tindlewick::paste::inject
