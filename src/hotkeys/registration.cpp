/*
 * Turns the hotkey texts of the settings into registered global shortcuts and back. Start-up
 * installs the press handler first, then registers the main hotkey and finally the mode hotkeys;
 * the two commands repeat or undo the registration without touching the handler. Texts are read
 * from the settings at each call, so a release finds the right shortcuts only while the settings
 * still hold the texts that were registered. The `mode_shortcuts` table ties a shortcut id to its
 * mode and is rebuilt by each registration of the mode hotkeys.
 */
#include "hotkeys/registration.h"

#include <fmt/format.h>

#include "core/json_read.h"
#include "core/logging.h"

namespace tindlewick::hotkeys {
namespace {

TW_LOGGER("tindlewick_lib::hotkeys");

// Returns a copy, so the settings lock is free again before the caller parses, registers or saves.
std::string hotkey_setting(HotkeyServices& s) {
  return s.state.app_settings.with([](const settings::AppSettings& a) { return a.hotkey; });
}

void report_registration_failure(HotkeyServices& s, const std::string& hotkey, const std::string& error) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["hotkey"] = hotkey;
  payload["error"] = error;
  s.events.emit("hotkey-registration-failed", payload);
}

}  // namespace

Result<std::optional<RegistrationFailure>> setup_hotkeys(HotkeyServices& s, ShortcutHandler handler) {
  if (auto installed = s.shortcuts.install(std::move(handler)); !installed)
    return std::unexpected(TindlewickError::hotkey(installed.error().message));

  std::string hotkey = hotkey_setting(s);
  auto combination = parse_hotkey(hotkey);
  if (!combination) {
    log().error("Stored hotkey {} doesn't parse ({}); falling back to {}", json_read::debug_quoted(hotkey),
                combination.error().debug_form(), kDefaultHotkey);
    report_registration_failure(
        s, hotkey, fmt::format("The saved hotkey couldn't be read; using {} instead.", kDefaultHotkey));
    // The setting is replaced in memory before the save, so a failed save costs only a warning:
    // this run still uses the default, and a later release reads the same text that was registered
    // here.
    s.state.app_settings.with([](settings::AppSettings& a) { a.hotkey = kDefaultHotkey; });
    if (auto saved = s.save_settings(); !saved)
      log().warn("[Setup] Could not save the default hotkey: {}", saved.error().to_string());
    hotkey = kDefaultHotkey;
    // Not checked again: the dereference below relies on kDefaultHotkey parsing.
    combination = parse_hotkey(hotkey);
  }

  std::optional<RegistrationFailure> failure;
  if (auto registered = s.shortcuts.register_shortcut(*combination); registered) {
    log().info("Global hotkey {} registered", hotkey);
  } else {
    const std::string& error = registered.error().message;
    log().error(
        "Failed to register hotkey {} (already in use by another app?): {}. App will start without hotkey.",
        hotkey, error);
    report_registration_failure(s, hotkey, error);
    s.state.hotkey_failure.set(hotkey);
    failure = RegistrationFailure{hotkey, error};
  }
  // Runs after a failed main hotkey too, since the mode hotkeys don't depend on it.
  register_mode_hotkeys(s);
  return failure;
}

Result<void> register_hotkeys(HotkeyServices& s) {
  // Unlike at start-up, an unreadable text is an error here, with no fall-back, and an error
  // returns before the mode hotkeys are touched.
  auto combination = parse_hotkey(hotkey_setting(s));
  if (!combination) return std::unexpected(TindlewickError::hotkey(combination.error().debug_form()));
  if (auto registered = s.shortcuts.register_shortcut(*combination); !registered)
    return std::unexpected(TindlewickError::hotkey(registered.error().message));
  register_mode_hotkeys(s);
  return {};
}

Result<void> unregister_hotkeys(HotkeyServices& s) {
  auto combination = parse_hotkey(hotkey_setting(s));
  if (!combination) return std::unexpected(TindlewickError::hotkey(combination.error().debug_form()));
  if (auto released = s.shortcuts.unregister_shortcut(*combination); !released)
    return std::unexpected(TindlewickError::hotkey(released.error().message));
  const auto mode_hotkeys =
      s.state.app_settings.with([](const settings::AppSettings& a) { return a.mode_hotkeys; });
  for (const auto& [mode, text] : mode_hotkeys) {
    // Best effort: a text that doesn't parse was never registered, and a failed release must not
    // keep the remaining mode hotkeys from being released.
    if (auto mode_combination = parse_hotkey(text)) (void)s.shortcuts.unregister_shortcut(*mode_combination);
  }
  s.state.mode_shortcuts.set({});
  return {};
}

void register_mode_hotkeys(HotkeyServices& s) {
  // Copied before the table's lock is taken, so the settings lock and this one are never held
  // together here.
  const auto mode_hotkeys =
      s.state.app_settings.with([](const settings::AppSettings& a) { return a.mode_hotkeys; });
  // Held for the whole loop: a press that arrives meanwhile looks its id up
  // in the complete table.
  std::lock_guard lock(s.state.mode_shortcuts.mutex);
  auto& table = s.state.mode_shortcuts.value;
  table.clear();
  for (const auto& [mode, text] : mode_hotkeys) {
    auto combination = parse_hotkey(text);
    if (!combination) {
      log().error("Skipping invalid mode hotkey {} for mode {}: {}", json_read::debug_quoted(text), mode,
                  combination.error().debug_form());
      continue;
    }
    if (auto registered = s.shortcuts.register_shortcut(*combination); registered) {
      // Added only after the service accepts the shortcut, so a refused hotkey leaves no id
      // behind.
      table[shortcut_id(*combination)] = mode;
      log().info("Mode hotkey {} -> {} registered", text, mode);
    } else {
      log().error("Failed to register mode hotkey {} for mode {} (already in use?): {}", text, mode,
                  registered.error().message);
    }
  }
}

std::vector<ipc::Command> hotkey_commands(HotkeyServices& s) {
  return {
      ipc::make_command("register_hotkeys", [&s] { return register_hotkeys(s); }),
      ipc::make_command("unregister_hotkeys", [&s] { return unregister_hotkeys(s); }),
  };
}

}  // namespace tindlewick::hotkeys
