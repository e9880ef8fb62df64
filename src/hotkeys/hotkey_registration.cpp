/*
 * Binds the hotkey texts in the settings to the global-shortcut service and turns its press and
 * release reports into background tasks. Setup installs the handler, registers the main hotkey,
 * then the mode hotkeys; the register and unregister pair repeats the later steps afterwards. Both
 * halves of that pair read the settings afresh, so unregistering must happen while the settings
 * still hold the texts that were registered. The mode_shortcuts table links the two sides, mapping
 * a shortcut id to the mode it selects.
 */
#include <fmt/format.h>

#include "core/json_read.h"
#include "hotkeys/pipeline_run.h"

namespace tindlewick::hotkeys {
namespace {

// The lambda returns the text by value, so callers hold a copy that a later settings change
// doesn't touch.
std::string hotkey_setting(Dictation& d) {
  return d.services.state.app_settings.with([](const settings::AppSettings& a) { return a.hotkey; });
}

void report_registration_failure(Dictation& d, const std::string& hotkey, const std::string& error) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["hotkey"] = hotkey;
  payload["error"] = error;
  d.services.events.emit("hotkey-registration-failed", payload);
}

}  // namespace

// Only hands work over, so the service's thread is soon free for the next key event. The press
// flag is raised before the task is spawned, so it is already set when press_task starts or the
// matching release is handled. Tasks and handler keep a reference to d, which must outlive them.
void on_shortcut(Dictation& d, ShortcutId id, ShortcutState state) {
  if (state == ShortcutState::Pressed) {
    d.press_in_flight.store(true);
    d.services.tasks.spawn([&d, id] { press_task(d, id); });
  } else {
    d.services.tasks.spawn([&d] { release_task(d); });
  }
}

// Only a failed install is returned as an error. An unreadable hotkey, a failed save or a refused
// combination is reported, and setup still succeeds.
Result<void> setup_hotkeys(Dictation& d) {
  auto& s = d.services;
  auto& log = hotkeys_log();
  if (auto installed =
          s.shortcuts.install([&d](ShortcutId id, ShortcutState state) { on_shortcut(d, id, state); });
      !installed)
    return std::unexpected(TindlewickError::hotkey(installed.error().message));

  std::string hotkey = hotkey_setting(d);
  auto combination = parse_hotkey(hotkey);
  if (!combination) {
    log.error("Stored hotkey {} doesn't parse ({}); falling back to {}", json_read::debug_quoted(hotkey),
              combination.error().debug_form(), kDefaultHotkey);
    // Sent before hotkey is overwritten below, so the event carries the text that couldn't be
    // read.
    report_registration_failure(
        d, hotkey, fmt::format("The saved hotkey couldn't be read; using {} instead.", kDefaultHotkey));
    s.state.app_settings.with([](settings::AppSettings& a) { a.hotkey = kDefaultHotkey; });
    // The default already stands in the in-memory settings, so a failed save is only a warning.
    if (auto saved = s.save_settings(); !saved)
      log.warn("[Setup] Could not save the default hotkey: {}", saved.error().to_string());
    hotkey = kDefaultHotkey;
    // kDefaultHotkey must parse, since the result is dereferenced below without another check.
    combination = parse_hotkey(hotkey);
  }

  if (auto registered = s.shortcuts.register_shortcut(*combination); registered) {
    log.info("Global hotkey {} registered", hotkey);
  } else {
    const std::string& error = registered.error().message;
    log.error(
        "Failed to register hotkey {} (already in use by another app?): {}. App will start without hotkey.",
        hotkey, error);
    report_registration_failure(d, hotkey, error);
    s.state.hotkey_failure.set(hotkey);
    s.telemetry.log_step(
        telemetry::make_session_id(s.clock.wall_now(), s.process_id), "hotkey_registration_failed", "failed",
        fmt::format("hotkey={}, error={}", hotkey, error), telemetry::identity_snapshot(s.state));
  }
  // Reached even when the main hotkey was refused, so mode hotkeys can work without it.
  register_mode_hotkeys(d);
  return {};
}

// Unlike setup, this has no fallback to the default: a text that doesn't parse or a refused
// combination goes back to the caller, and the mode hotkeys are then not touched.
Result<void> register_hotkeys(Dictation& d) {
  auto& s = d.services;
  auto combination = parse_hotkey(hotkey_setting(d));
  if (!combination) return std::unexpected(TindlewickError::hotkey(combination.error().debug_form()));
  if (auto registered = s.shortcuts.register_shortcut(*combination); !registered)
    return std::unexpected(TindlewickError::hotkey(registered.error().message));
  register_mode_hotkeys(d);
  return {};
}

Result<void> unregister_hotkeys(Dictation& d) {
  auto& s = d.services;
  auto combination = parse_hotkey(hotkey_setting(d));
  if (!combination) return std::unexpected(TindlewickError::hotkey(combination.error().debug_form()));
  if (auto released = s.shortcuts.unregister_shortcut(*combination); !released)
    return std::unexpected(TindlewickError::hotkey(released.error().message));
  const auto mode_hotkeys =
      s.state.app_settings.with([](const settings::AppSettings& a) { return a.mode_hotkeys; });
  for (const auto& [mode, text] : mode_hotkeys) {
    // Texts that don't parse were skipped at registration too. The result is dropped because a
    // mode hotkey may have been refused earlier and so isn't held.
    if (auto mode_combination = parse_hotkey(text)) (void)s.shortcuts.unregister_shortcut(*mode_combination);
  }
  s.state.mode_shortcuts.set({});
  return {};
}

// Rebuilds the table from the settings but releases no earlier grabs. To register again, call
// unregister_hotkeys first: a combination still held is refused and would then be missing from the
// new table.
void register_mode_hotkeys(Dictation& d) {
  auto& s = d.services;
  auto& log = hotkeys_log();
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
      log.error("Skipping invalid mode hotkey {} for mode {}: {}", json_read::debug_quoted(text), mode,
                combination.error().debug_form());
      continue;
    }
    if (auto registered = s.shortcuts.register_shortcut(*combination); registered) {
      // Only accepted combinations get an entry. If two modes share one combination, the second is
      // refused and the first keeps it.
      table[shortcut_id(*combination)] = mode;
      log.info("Mode hotkey {} -> {} registered", text, mode);
    } else {
      log.error("Failed to register mode hotkey {} for mode {} (already in use?): {}", text, mode,
                registered.error().message);
    }
  }
}

}  // namespace tindlewick::hotkeys
