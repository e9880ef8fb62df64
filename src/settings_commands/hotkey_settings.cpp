/*
 * Keeps three records of a hotkey in step: the registration with the global-shortcut service, the
 * table from shortcut id to mode, and the text in the settings. A change is parsed and compared
 * first; then the old combination is released, the new one registered, its text stored and the
 * settings saved. When registering or saving fails, the steps already taken are undone as far as
 * the service allows. The main hotkey gets no table entry here; only the mode functions write to
 * the table.
 */
#include "settings_commands/hotkey_settings.h"

#include <fmt/format.h>

#include "hotkeys/hotkey_text.h"
#include "settings_commands/settings_log.h"

namespace tindlewick::settings_commands {
namespace {

using hotkeys::Combination;
using hotkeys::parse_hotkey;
using hotkeys::shortcut_id;

// Called only after the service has accepted the combination, so the table gains no refused one.
// An entry already under the same id is overwritten.
void table_insert(SettingsCommandServices& s, const Combination& combination, const std::string& mode_id) {
  std::lock_guard lock(s.state.mode_shortcuts.mutex);
  s.state.mode_shortcuts.value[shortcut_id(combination)] = mode_id;
}

void table_erase(SettingsCommandServices& s, const Combination& combination) {
  std::lock_guard lock(s.state.mode_shortcuts.mutex);
  s.state.mode_shortcuts.value.erase(shortcut_id(combination));
}

}  // namespace

bool release_mode_binding(SettingsCommandServices& s, const Combination& combination,
                          const std::string& mode_id) {
  {
    std::lock_guard lock(s.state.mode_shortcuts.mutex);
    auto& table = s.state.mode_shortcuts.value;
    const auto it = table.find(shortcut_id(combination));
    // The owner test and the removal share one hold of the lock, so the entry cannot change hands
    // in between. Example: modes a and b have the same combination and the table names b; a call
    // for a returns false here and b stays registered.
    if (it == table.end() || it->second != mode_id) return false;
    table.erase(it);
  }
  // The service is called with no lock held.
  (void)s.shortcuts.unregister_shortcut(combination);
  return true;
}

namespace {

// Puts a mode's previous binding back in force: its text in the settings and,
// when it parses and the service takes it again, its registration and table
// entry.
void restore_mode_binding(SettingsCommandServices& s, const std::string& mode_id,
                          const std::optional<std::string>& previous) {
  {
    // The text goes back before the registration is tried and stays even if that fails, so the
    // settings again hold what they held before the change. A mode that had no hotkey loses its
    // entry instead of keeping an empty text.
    std::lock_guard lock(s.state.app_settings.mutex);
    if (previous)
      s.state.app_settings.value.mode_hotkeys[mode_id] = *previous;
    else
      s.state.app_settings.value.mode_hotkeys.erase(mode_id);
  }
  if (!previous) return;
  if (auto combination = parse_hotkey(*previous); combination && s.shortcuts.register_shortcut(*combination))
    table_insert(s, *combination, mode_id);
}

}  // namespace

std::string get_hotkey(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.hotkey;
}

Result<void> set_hotkey(SettingsCommandServices& s, const std::string& hotkey) {
  // Both the new and the stored text are parsed before the service or the settings are touched, so
  // either parse error leaves everything as it was.
  auto wanted = parse_hotkey(hotkey);
  if (!wanted)
    return std::unexpected(
        TindlewickError::hotkey(fmt::format("Invalid hotkey '{}': {}", hotkey, wanted.error().debug_form())));
  const std::string old_text = get_hotkey(s);
  auto old = parse_hotkey(old_text);
  if (!old)
    return std::unexpected(TindlewickError::hotkey(
        fmt::format("Invalid old hotkey '{}': {}", old_text, old.error().debug_form())));

  // Without a recorded start-up failure the old hotkey is in force until here.
  const bool old_was_registered = !s.state.hotkey_failure.get().has_value();
  // A failed release does not stop the change: after a start-up failure the old hotkey was not
  // held in the first place, and the user must still be able to choose another.
  if (auto released = s.shortcuts.unregister_shortcut(*old); !released)
    commands_log().warn("[Settings] Could not unregister old hotkey '{}': {} (continuing anyway)", old_text,
                        released.error().message);

  if (auto taken = s.shortcuts.register_shortcut(*wanted); !taken) {
    // After a recorded start-up failure no restore is tried and the message gets no suffix. The
    // settings need no repair on this path, because the new text has not been stored yet.
    const bool restored = old_was_registered && s.shortcuts.register_shortcut(*old).has_value();
    return std::unexpected(
        TindlewickError::hotkey(fmt::format("Failed to register '{}': {}{}", hotkey, taken.error().message,
                                            restored ? ". Old hotkey restored." : "")));
  }

  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.hotkey = hotkey;
  }
  if (auto saved = s.save_settings(); !saved) {
    // Put the old binding back so that what is stored, shown and in force agree.
    (void)s.shortcuts.unregister_shortcut(*wanted);
    {
      std::lock_guard lock(s.state.app_settings.mutex);
      s.state.app_settings.value.hotkey = old_text;
    }
    if (old_was_registered) (void)s.shortcuts.register_shortcut(*old);
    return std::unexpected(saved.error());
  }
  commands_log().info("[Settings] Hotkey changed from '{}' to '{}'", old_text, hotkey);
  // Runs only once the new hotkey is registered and saved, with no lock held; an unset callback is
  // skipped.
  if (s.hotkey_changed) s.hotkey_changed();

  std::optional<std::string> failure;
  {
    std::lock_guard lock(s.state.hotkey_failure.mutex);
    // Read and cleared in one step under the lock, then logged after the lock is let go. A change
    // rolled back by a failed save returns earlier, so the failure stays on record.
    failure = std::exchange(s.state.hotkey_failure.value, std::nullopt);
  }
  if (failure) {
    s.steps.log(s.steps.new_session_id(), "hotkey_registration_recovered", "completed",
                fmt::format("from={}, to={}", *failure, hotkey));
  }
  return {};
}

std::expected<bool, std::string> probe_hotkey(SettingsCommandServices& s, const std::string& hotkey) {
  auto combination = parse_hotkey(hotkey);
  if (!combination) return std::unexpected(combination.error().debug_form());
  // Asked first because the trial below ends by unregistering, which would drop a combination this
  // application already holds.
  if (s.shortcuts.is_registered(*combination)) return true;
  if (!s.shortcuts.register_shortcut(*combination)) return false;
  (void)s.shortcuts.unregister_shortcut(*combination);
  return true;
}

std::optional<std::string> get_hotkey_failure(const SettingsCommandServices& s) {
  return s.state.hotkey_failure.get();
}

std::map<std::string, std::string> get_mode_hotkeys(const SettingsCommandServices& s) {
  std::lock_guard lock(s.state.app_settings.mutex);
  return s.state.app_settings.value.mode_hotkeys;
}

Result<void> set_mode_hotkey(SettingsCommandServices& s, const std::string& mode_id,
                             const std::optional<std::string>& hotkey) {
  if (mode_id == "none")
    return std::unexpected(TindlewickError::settings(
        "The None mode uses the primary hotkey \u2014 set it in the Hotkey section."));

  std::optional<std::string> previous;
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    if (auto it = s.state.app_settings.value.mode_hotkeys.find(mode_id);
        it != s.state.app_settings.value.mode_hotkeys.end())
      previous = it->second;
  }
  std::optional<Combination> previous_combination;
  if (previous)
    if (auto parsed = parse_hotkey(*previous)) previous_combination = *parsed;

  // A settings file may give two modes one combination; only the mode that
  // holds the registration may release it.
  bool released_previous = false;
  // Called only when the request can no longer be refused by parsing or comparison, so such
  // refusals leave the live binding alone. With no previous text, or one that does not parse,
  // there is nothing to release and the flag stays false.
  auto release_previous = [&] {
    if (previous_combination) released_previous = release_mode_binding(s, *previous_combination, mode_id);
  };

  if (!hotkey) {
    release_previous();
    {
      std::lock_guard lock(s.state.app_settings.mutex);
      s.state.app_settings.value.mode_hotkeys.erase(mode_id);
    }
    if (auto saved = s.save_settings(); !saved) {
      restore_mode_binding(s, mode_id, previous);
      return std::unexpected(saved.error());
    }
    commands_log().info("[Settings] Mode hotkey for {} cleared", mode_id);
    return {};
  }

  const std::string& text = *hotkey;
  auto wanted = parse_hotkey(text);
  if (!wanted)
    return std::unexpected(
        TindlewickError::hotkey(fmt::format("Invalid hotkey '{}': {}", text, wanted.error().debug_form())));
  const auto wanted_id = shortcut_id(*wanted);
  {
    // Texts that do not parse take no part in the comparison.
    std::lock_guard lock(s.state.app_settings.mutex);
    const auto& settings = s.state.app_settings.value;
    if (auto main = parse_hotkey(settings.hotkey); main && shortcut_id(*main) == wanted_id)
      return std::unexpected(TindlewickError::hotkey("That combo is already your main dictation hotkey."));
    for (const auto& [other_mode, other_text] : settings.mode_hotkeys) {
      // The mode's own entry is no conflict: setting the same combination again, even spelled
      // differently, releases it and registers it anew below.
      if (other_mode == mode_id) continue;
      if (auto other = parse_hotkey(other_text); other && shortcut_id(*other) == wanted_id)
        return std::unexpected(TindlewickError::hotkey(
            fmt::format("That combo is already assigned to another mode ({}).", other_mode)));
    }
  }

  release_previous();
  if (auto taken = s.shortcuts.register_shortcut(*wanted); !taken) {
    bool restored = false;
    // Only a binding released by this call is registered again. If another mode held the previous
    // combination, it was never released, so it must not be registered or entered for this mode.
    if (released_previous && s.shortcuts.register_shortcut(*previous_combination)) {
      table_insert(s, *previous_combination, mode_id);
      restored = true;
    }
    return std::unexpected(
        TindlewickError::hotkey(fmt::format("Failed to register '{}': {}{}", text, taken.error().message,
                                            restored ? ". Previous binding restored." : "")));
  }

  table_insert(s, *wanted, mode_id);
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    s.state.app_settings.value.mode_hotkeys[mode_id] = text;
  }
  if (auto saved = s.save_settings(); !saved) {
    (void)s.shortcuts.unregister_shortcut(*wanted);
    // This must come before the restore. When the new combination equals the previous one, both
    // share one shortcut id, and erasing afterwards would remove the entry just put back.
    table_erase(s, *wanted);
    restore_mode_binding(s, mode_id, previous);
    return std::unexpected(saved.error());
  }
  commands_log().info("[Settings] Mode hotkey for {} set to {}", mode_id, text);
  return {};
}

}  // namespace tindlewick::settings_commands
