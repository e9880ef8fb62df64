#pragma once
// The system-wide keyboard shortcut service: grabs key combinations for the
// whole desktop and reports their presses and releases. The Linux
// implementation grabs keys on the X11 root window; tests use an in-memory
// fake. Implementations are thread-safe; the handler runs on the service's
// own event thread and must not block.

#include <expected>
#include <functional>
#include <string>

#include "hotkeys/hotkey_text.h"

namespace tindlewick::hotkeys {

enum class ShortcutState { Pressed, Released };

// Called for every press and every release of any registered combination.
using ShortcutHandler = std::function<void(ShortcutId, ShortcutState)>;

// A refusal by the service; `message` is shown to the user as it stands.
struct ShortcutError {
  std::string message;
};

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Starts the service with the one handler it will ever call. Called once,
  // before the first registration; fails when the service cannot run at all
  // (for example without an X display).
  virtual std::expected<void, ShortcutError> install(ShortcutHandler handler) = 0;

  // Takes the combination for this application. Fails when another
  // application holds it, when this application already holds it, or when
  // the system has no key for it.
  virtual std::expected<void, ShortcutError> register_shortcut(const Combination& combination) = 0;

  // Releases a combination this application holds; fails when it holds none.
  virtual std::expected<void, ShortcutError> unregister_shortcut(const Combination& combination) = 0;

  // True while this application holds the combination.
  virtual bool is_registered(const Combination& combination) const = 0;
};

}  // namespace tindlewick::hotkeys
