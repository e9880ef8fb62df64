#pragma once
// The global-shortcut service on X11: passive key grabs on the root window,
// made and served on a thread of its own with its own display connection
// (started by install; the handler is called on that thread).
//
// A combination is grabbed for every key code that types its key (first or
// second level of any group) and for every combination of the lock
// modifiers (Caps Lock, Num Lock, Scroll Lock), so a press counts whatever
// locks are on. Holding a key gives one Pressed and one Released: repeats of
// the keyboard's auto-repeat are ignored, and the release is seen by polling
// the key's state every 10 ms while it is down, because the keyboard grab a
// press starts is given up at once: keystrokes this program posts while the
// user still holds the hotkey must reach the target window, not us.
//
// Refusals (ShortcutError texts): another client holds the combination
// (X11 BadAccess, caught, never the default handler that exits); this
// program already holds it; no key of the current keyboard map types the key
// (often F13 to F24); two combinations would need the same grab (MediaPlay
// and MediaPlayPause are both the Play key); there is no X display. A change
// of the keyboard map re-grabs what moved.

#include <memory>

#include "hotkeys/global_shortcut.h"

namespace tindlewick::hotkeys {

// Texts of the refusals that callers and tests compare against.
inline constexpr const char* kShortcutHeldElsewhere = "the key combination is held by another application";
inline constexpr const char* kShortcutAlreadyRegistered = "the key combination is already registered";
inline constexpr const char* kShortcutNotRegistered = "the key combination is not registered";

std::unique_ptr<GlobalShortcuts> make_x11_global_shortcuts();

}  // namespace tindlewick::hotkeys
