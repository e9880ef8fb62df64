#include "settings/settings_store.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <set>
#include <string>

#include "core/json_read.h"
#include "core/logging.h"
#include "core/utf8.h"
#include "fs/atomic_file.h"
#include "fs/read_file.h"
#include "settings/settings_json.h"

namespace tindlewick::settings {

std::mutex SAVE_LOCK;

namespace {

namespace stdfs = std::filesystem;

TW_LOGGER("tindlewick_lib::settings");

// Files a save must not replace in this run: they could be neither used nor
// backed up. Guarded by SAVE_LOCK.
std::set<stdfs::path>& unreplaceable_files() {
  static std::set<stdfs::path> files;
  return files;
}

void replace_record(SettingsCell cell, AppSettings settings) {
  std::lock_guard lock(cell.mutex);
  cell.settings = std::move(settings);
}

// Keeps the bytes of a file that is about to be treated as damaged. Returns the
// backup's path, or the reason none could be made.
Result<stdfs::path> back_up_bytes(const stdfs::path& path, std::string_view bytes,
                                  const SettingsEnvironment& environment) {
  const stdfs::path backup = settings_backup_path(path, environment.clock->wall_now());
  auto written = fs::write_file_atomically(backup, bytes, {.env = environment.files});
  if (!written) return std::unexpected(std::move(written.error().error));
  return backup;
}

// A file whose bytes cannot be read cannot be copied either; moving it aside
// keeps it whole without reading it.
Result<stdfs::path> back_up_by_moving(const stdfs::path& path, const SettingsEnvironment& environment) {
  const stdfs::path backup = settings_backup_path(path, environment.clock->wall_now());
  TW_TRY(environment.files->rename_file(path, backup));
  (void)environment.files->sync_folder(path.parent_path());
  return backup;
}

// Logs the outcome of a backup; without one, the file is protected from saves
// for the rest of the run.
void report_backup(const stdfs::path& path, const Result<stdfs::path>& backup) {
  if (backup) {
    log().warn("[Settings] Kept a copy of the unreadable file at {}", backup->string());
    return;
  }
  log().warn("[Settings] Could not back up the unreadable file: {}", backup.error().message());
  log().warn("[Settings] Not saving settings in this run, so the only copy of {} is not lost", path.string());
  unreplaceable_files().insert(path);
}

}  // namespace

Result<stdfs::path> get_settings_path() { return get_settings_path(SettingsEnvironment{}); }

Result<stdfs::path> get_settings_path(const SettingsEnvironment& environment) {
  const stdfs::path folder = TW_TRY(environment.data_dir());
  TW_TRY(environment.files->create_folders(folder));
  return folder / "settings.json";
}

stdfs::path settings_temp_path(const stdfs::path& settings_path) { return fs::temp_path_for(settings_path); }

stdfs::path settings_backup_path(const stdfs::path& settings_path,
                                 std::chrono::system_clock::time_point now) {
  return fs::unreadable_copy_path(settings_path, now);
}

void load_settings_from_disk(SettingsCell cell, const SettingsEnvironment& environment) {
  const auto path = get_settings_path(environment);
  if (!path) {
    log().warn("[Settings] Could not get settings path: {}", path.error().to_string());
    return;
  }
  // No save may replace the file before it has been judged and, if need be,
  // backed up.
  std::lock_guard save_lock(SAVE_LOCK);
  // Only this load's verdict on the file counts.
  unreplaceable_files().erase(*path);

  if (const auto found = environment.files->status(*path); !found || found->kind == fs::FileKind::Missing) {
    log().info("[Settings] No settings file found, using defaults");
    return;
  }

  auto bytes = fs::read_file(*path);
  if (!bytes) {
    log().warn("[Settings] Failed to read settings file: {}", bytes.error().message());
    report_backup(*path, back_up_by_moving(*path, environment));
    return;
  }
  if (!is_valid_utf8(*bytes)) {
    log().warn("[Settings] Failed to read settings file: {}", "stream did not contain valid UTF-8");
    report_backup(*path, back_up_bytes(*path, *bytes, environment));
    return;
  }

  auto whole = read_settings_text(*bytes);
  if (whole) {
    replace_record(cell, std::move(*whole));
    log().info("[Settings] Loaded settings from {}", path->string());
    return;
  }
  log().warn("[Settings] Failed to parse settings file: {}", whole.error());
  report_backup(*path, back_up_bytes(*path, *bytes, environment));

  auto document = json_read::parse_document(*bytes);
  if (!document || !document->value.is_object()) {
    log().warn("[Settings] File isn't valid JSON; using defaults");
    return;
  }
  auto recovered = recover_settings(document->value);
  if (!recovered) {
    log().warn("[Settings] File isn't valid JSON; using defaults");
    return;
  }
  log().warn("[Settings] Recovered settings; reset {} field(s) to defaults: {}", recovered->reset.size(),
             fmt::join(recovered->reset, ", "));
  replace_record(cell, std::move(recovered->settings));
}

Result<void> save_settings_to_disk(SettingsCell cell, const SettingsEnvironment& environment) {
  const stdfs::path path = TW_TRY(get_settings_path(environment));
  std::lock_guard save_lock(SAVE_LOCK);

  if (unreplaceable_files().contains(path)) {
    return std::unexpected(TindlewickError::io(
        fmt::format("Not replacing {}: it could not be read or backed up at start-up", path.string())));
  }

  AppSettings copy;
  {
    std::lock_guard lock(cell.mutex);
    copy = cell.settings;
  }
  auto text = write_settings_json(copy);
  if (!text)
    return std::unexpected(
        TindlewickError::io(fmt::format("Failed to serialize settings: {}", text.error())));

  auto written = fs::write_file_atomically(path, *text, {.env = environment.files});
  if (!written) return std::unexpected(std::move(written.error().error));
  log().info("[Settings] Saved settings to {}", path.string());
  return {};
}

void save_after_model_change(SettingsCell cell, const SettingsEnvironment& environment) {
  if (auto saved = save_settings_to_disk(cell, environment); !saved) {
    log().warn("[Settings] Failed to save after model change: {}", saved.error().to_string());
  }
}

}  // namespace tindlewick::settings
