#pragma once
// The IPC commands that read and change single settings: GPU use of both
// engine kinds, the engine's GPU status, automatic pasting, sound cues, live
// typing, beta updates, the voice switch, the recording mode, voice commands
// and the two pill settings.
//
// Every setter follows one pattern: validate (a refused value is a Settings
// error and changes nothing), store under the settings lock and release it,
// carry out the steps that precede the save (engine caches), save the whole
// record, log, emit the setter's event, then the steps that follow the save
// (preloads, update checks). A failed save returns the save's Io error at
// once and skips everything after it, but the new value stays in force in
// memory; the next successful save writes it.
//
// All commands run on the shell's command thread and finish before replying.

#include <string>

#include "core/error.h"
#include "settings_commands/command_services.h"

namespace tindlewick::settings_commands {

// Getters: copies taken under the settings lock.
bool get_use_gpu(const SettingsCommandServices& services);
bool get_parakeet_use_gpu(const SettingsCommandServices& services);
bool get_auto_paste(const SettingsCommandServices& services);
bool get_sound_cues(const SettingsCommandServices& services);
bool get_live_typing(const SettingsCommandServices& services);
bool get_beta_updates(const SettingsCommandServices& services);
bool get_voice_commands(const SettingsCommandServices& services);
bool get_hide_pill_when_idle(const SettingsCommandServices& services);
std::string get_recording_mode(const SettingsCommandServices& services);
std::string get_pill_idle_style(const SettingsCommandServices& services);
// The in-memory voice switch (no lock).
bool get_voice_enabled(const SettingsCommandServices& services);
// The cached Whisper engine's GPU facts. With no engine cached: all false,
// and the backend where one would run when that is known without a load
// ("CPU" on a machine without a usable GPU), else none.
GpuInfo get_gpu_status(const SettingsCommandServices& services);

// Also invalidates the Whisper engine (every call, changed or not).
Result<void> set_use_gpu(SettingsCommandServices& services, bool enabled);
// Also invalidates the second engine; after the save starts its preload when
// it is the chosen engine kind and its model is downloaded.
Result<void> set_parakeet_use_gpu(SettingsCommandServices& services, bool enabled);
Result<void> set_auto_paste(SettingsCommandServices& services, bool enabled);
Result<void> set_live_typing(SettingsCommandServices& services, bool enabled);
Result<void> set_voice_commands(SettingsCommandServices& services, bool enabled);
// Emits "sound-cues-changed" with the new value after saving.
Result<void> set_sound_cues(SettingsCommandServices& services, bool enabled);
// Emits "hide-pill-when-idle-changed" with the new value after saving.
Result<void> set_hide_pill_when_idle(SettingsCommandServices& services, bool enabled);
// Exactly "toggle" or "push_to_talk"; else "Invalid recording mode".
Result<void> set_recording_mode(SettingsCommandServices& services, const std::string& mode);
// Exactly "wordmark" or "orb"; else "Unknown pill idle style: {style}".
// Emits "pill-idle-style-changed" with the style after saving.
Result<void> set_pill_idle_style(SettingsCommandServices& services, const std::string& style);
// Only a changed value is saved; then one forced update check is started.
Result<void> set_beta_updates(SettingsCommandServices& services, bool enabled);
// Stores the in-memory switch; never saved, cannot fail.
void set_voice_enabled(SettingsCommandServices& services, bool enabled);

}  // namespace tindlewick::settings_commands
