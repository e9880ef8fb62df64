/*
 * Reads and changes single fields of the settings record, plus the voice switch kept beside it as
 * an atomic. A field is named by a member pointer, and the settings mutex is held for the copy or
 * the store and released before saving, logging and events. Plain boolean setters share
 * store_save_announce; the others spell their steps out because they check a string, drop a cached
 * engine, compare with the old value or save nothing. Events follow a successful save, so
 * listeners hear of a change that has already been saved.
 */
#include "settings_commands/plain_settings.h"

#include <utility>

#include "core/json_fields.h"
#include "settings_commands/settings_log.h"

namespace tindlewick::settings_commands {
namespace {

// The plain auto return type makes this a copy, taken before the lock is released, so a string
// getter hands out its own text and not a reference that a later store could change.
template <typename Member>
auto read_setting(const SettingsCommandServices& services, Member settings::AppSettings::*member) {
  std::lock_guard lock(services.state.app_settings.mutex);
  return services.state.app_settings.value.*member;
}

// The value is forwarded: a bool or const string is copied into the record, while a temporary
// string would be moved.
template <typename Member, typename Value>
void store_setting(SettingsCommandServices& services, Member settings::AppSettings::*member, Value&& value) {
  std::lock_guard lock(services.state.app_settings.mutex);
  services.state.app_settings.value.*member = std::forward<Value>(value);
}

// The tail shared by the plain boolean setters: store, save, log, event.
Result<void> store_save_announce(SettingsCommandServices& services, bool settings::AppSettings::*member,
                                 bool enabled, const char* log_line, const char* event = nullptr) {
  store_setting(services, member, enabled);
  TW_TRY(services.save_settings());
  // The format text arrives as a parameter, so fmt cannot check it at compile time and needs
  // fmt::runtime. There is one argument, so a second {} in the text would have nothing to fill it.
  commands_log().info(fmt::runtime(log_line), enabled);
  if (event != nullptr) services.events.emit(event, enabled);
  return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const GpuInfo& info) { j = json_fields::write(info, kGpuInfoFields); }

bool get_use_gpu(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::use_gpu);
}
bool get_parakeet_use_gpu(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::parakeet_use_gpu);
}
bool get_auto_paste(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::auto_paste);
}
bool get_sound_cues(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::sound_cues);
}
bool get_live_typing(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::live_typing);
}
bool get_beta_updates(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::beta_updates);
}
bool get_voice_commands(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::voice_commands);
}
bool get_hide_pill_when_idle(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::hide_pill_when_idle);
}
std::string get_recording_mode(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::recording_mode);
}
std::string get_pill_idle_style(const SettingsCommandServices& s) {
  return read_setting(s, &settings::AppSettings::pill_idle_style);
}
bool get_voice_enabled(const SettingsCommandServices& s) {
  return s.state.voice_enabled.load(std::memory_order_acquire);
}

// Answers without loading an engine: a cached engine's facts are copied out, otherwise a default
// GpuInfo is returned with just its backend filled in.
GpuInfo get_gpu_status(const SettingsCommandServices& s) {
  if (auto cached = s.engines.cached_whisper_gpu_info()) return *cached;
  GpuInfo none;
  none.backend = s.engines.whisper_backend_without_engine();
  return none;
}

Result<void> set_use_gpu(SettingsCommandServices& s, bool enabled) {
  // Stored before the engine is dropped, so a load that starts after the invalidation finds the
  // new choice; in the other order, a load in between could cache an engine built for the old one.
  store_setting(s, &settings::AppSettings::use_gpu, enabled);
  // Also when the value did not change: the next use loads a fresh engine.
  s.engines.invalidate_whisper_engine();
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Whisper GPU acceleration set to: {} (whisper cache cleared)", enabled);
  return {};
}

Result<void> set_parakeet_use_gpu(SettingsCommandServices& s, bool enabled) {
  store_setting(s, &settings::AppSettings::parakeet_use_gpu, enabled);
  s.engines.invalidate_parakeet_engine();
  bool preload = false;
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    // The download check runs just when Parakeet is the chosen kind, because && stops at a false
    // left side. The answer is fixed before the save, so a change of engine during the save does
    // not alter whether the preload starts.
    preload = s.state.app_settings.value.asr_engine == AsrEngineKind::Parakeet &&
              s.engines.parakeet_model_downloaded();
  }
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Parakeet GPU acceleration set to: {} (parakeet cache cleared)", enabled);
  if (preload) s.engines.preload_parakeet_engine();
  return {};
}

Result<void> set_auto_paste(SettingsCommandServices& s, bool enabled) {
  return store_save_announce(s, &settings::AppSettings::auto_paste, enabled,
                             "[Settings] Auto-paste set to: {}");
}

Result<void> set_live_typing(SettingsCommandServices& s, bool enabled) {
  return store_save_announce(s, &settings::AppSettings::live_typing, enabled,
                             "[Settings] Live typing set to: {}");
}

Result<void> set_voice_commands(SettingsCommandServices& s, bool enabled) {
  return store_save_announce(s, &settings::AppSettings::voice_commands, enabled,
                             "[Settings] Voice commands set to: {}");
}

Result<void> set_sound_cues(SettingsCommandServices& s, bool enabled) {
  return store_save_announce(s, &settings::AppSettings::sound_cues, enabled,
                             "[Settings] Sound cues set to: {}", "sound-cues-changed");
}

Result<void> set_hide_pill_when_idle(SettingsCommandServices& s, bool enabled) {
  return store_save_announce(s, &settings::AppSettings::hide_pill_when_idle, enabled,
                             "[Settings] Hide pill when idle set to: {}", "hide-pill-when-idle-changed");
}

Result<void> set_recording_mode(SettingsCommandServices& s, const std::string& mode) {
  // The comparison is exact and case-sensitive, so "Toggle" or an empty string is refused and the
  // old mode stays.
  if (mode != "toggle" && mode != "push_to_talk")
    return std::unexpected(TindlewickError::settings("Invalid recording mode"));
  store_setting(s, &settings::AppSettings::recording_mode, mode);
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Recording mode set to: {}", mode);
  return {};
}

Result<void> set_pill_idle_style(SettingsCommandServices& s, const std::string& style) {
  if (style != "wordmark" && style != "orb")
    return std::unexpected(TindlewickError::settings(fmt::format("Unknown pill idle style: {}", style)));
  store_setting(s, &settings::AppSettings::pill_idle_style, style);
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Pill idle style set to: {}", style);
  s.events.emit("pill-idle-style-changed", style);
  return {};
}

Result<void> set_beta_updates(SettingsCommandServices& s, bool enabled) {
  bool previous;
  {
    std::lock_guard lock(s.state.app_settings.mutex);
    // Reads the old value and writes the new one under a single lock, so two calls at once cannot
    // both see the same change. With false stored, a call with true gets previous = false and goes
    // on to save and check; a second call with true gets previous = true and returns at the
    // comparison.
    previous = std::exchange(s.state.app_settings.value.beta_updates, enabled);
  }
  if (previous == enabled) return {};
  TW_TRY(s.save_settings());
  commands_log().info("[Settings] Beta updates set to: {}", enabled);
  // Ask at once on the channel just chosen; the command does not wait.
  s.updater.check(/*force=*/true);
  return {};
}

void set_voice_enabled(SettingsCommandServices& s, bool enabled) {
  // The release store pairs with the acquire load in get_voice_enabled: a thread that reads the
  // new value also sees what this thread wrote before it. The switch is not a field of
  // app_settings, so the mutex is not needed.
  s.state.voice_enabled.store(enabled, std::memory_order_release);
  commands_log().info("[Settings] Voice enabled set to: {}", enabled);
}

}  // namespace tindlewick::settings_commands
