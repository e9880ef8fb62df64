#pragma once
// The way between the in-memory settings and "settings.json": finding and
// creating the folder, loading once at start-up with recovery from a damaged
// file, and saving the whole record atomically after every change.
//
// Files, all in the application data folder:
// - settings.json: the record (settings/settings_json.h has the format).
// - settings.json.tmp: the temporary file of a save, renamed over the file
//   after it has been synced (fs/atomic_file.h), so settings.json is never
//   half-written, not even after a power cut.
// - settings.json.unreadable-<seconds since 1970>: the copy of a file that
//   could not be used as it stood, made before anything can replace it.
//
// A file that can be neither used nor backed up is never overwritten in the
// same run: every save of that run fails with an Io error instead, and the
// load says why in a log line. Keeping the user's only copy matters more than
// persisting a change.
//
// Lock order: SAVE_LOCK first, then the settings mutex, which is held only to
// copy or replace the record. A caller must not hold the settings mutex when
// it saves (it would wait for itself).
//
// Log lines go to "tindlewick_lib::settings".

#include <filesystem>
#include <functional>
#include <mutex>

#include "core/app_paths.h"
#include "core/clock.h"
#include "core/error.h"
#include "fs/env.h"
#include "settings/app_settings.h"

namespace tindlewick::settings {

// Makes saves run one at a time; guards no data of its own besides the set of
// files a save must not replace. Process-wide.
extern std::mutex SAVE_LOCK;

// The in-memory record and the mutex that guards exactly it (AppState's
// settings field).
struct SettingsCell {
  std::mutex& mutex;
  AppSettings& settings;
};

// What the file work depends on, so tests can point it elsewhere.
struct SettingsEnvironment {
  // The application data folder; asked on every load and save.
  std::function<Result<std::filesystem::path>()> data_dir = [] { return app_data_dir(); };
  // Stamps the name of a backup.
  const Clock* clock = &system_clock();
  // Where saves and backups are written.
  fs::Env* files = &fs::posix_env();
};

// settings.json in the application data folder, after creating that folder
// with its missing parents (an existing one is fine). Fails with the Io error
// "Could not find local app data directory" when there is no data folder, or
// with the system error of the folder's creation. Any thread.
Result<std::filesystem::path> get_settings_path();
Result<std::filesystem::path> get_settings_path(const SettingsEnvironment& environment);

// The temporary file of a save and the backup name of a damaged file.
std::filesystem::path settings_temp_path(const std::filesystem::path& settings_path);
std::filesystem::path settings_backup_path(const std::filesystem::path& settings_path,
                                           std::chrono::system_clock::time_point now);

// Loads the file into `cell` once at start-up. Never fails: every problem is
// logged and leaves or puts defaults in place. A file that is present but not
// usable as a whole is backed up first; then as many keys as can be read on
// their own are recovered. Nothing is written back. Runs on the start-up
// thread; takes SAVE_LOCK, then the settings mutex for the replacement.
void load_settings_from_disk(SettingsCell cell, const SettingsEnvironment& environment = {});

// Writes the whole record as it stands now to settings.json atomically. Fails
// with an Io error: no data folder, folder creation, the write of the
// temporary file, the rename, or a file this run must not replace. A failure
// leaves the in-memory record as it is. Any thread; blocks on other saves.
Result<void> save_settings_to_disk(SettingsCell cell, const SettingsEnvironment& environment = {});

// Saves after a model or engine selection; a failure is only logged
// ("[Settings] Failed to save after model change: {}").
void save_after_model_change(SettingsCell cell, const SettingsEnvironment& environment = {});

}  // namespace tindlewick::settings
