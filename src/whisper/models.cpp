/*
 * Finds model files on disk, moves old ones into the models folder, and keeps the selected model,
 * the stored model path and the engine cache in step. The lookup by model tries the models folder
 * first and the legacy folder second, and the commands that list, select, delete or auto-load
 * models build on it. They reach the application's state through the callbacks in ModelServices. A
 * change of model follows a fixed order: store the new state, invalidate the engine cache, save,
 * and preload last.
 */
#include "whisper/models.h"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <system_error>

#include "core/app_paths.h"
#include "core/json_fields.h"
#include "fs/atomic_file.h"
#include "whisper/models_log.h"

namespace tindlewick::whisper::models {

std::string whisper_file_url(const download::HubConfig& hub, WhisperModelType model) {
  return fmt::format("{}/{}/{}/resolve/main/{}", hub.origin, hub.whisper_owner, kWhisperRepository,
                     catalogue_entry(model).file_name);
}

// Differs from whisper_file_url in "raw" for "resolve": for a file kept in Git LFS this address
// answers the small pointer text with the SHA-256, not the weights. The download takes its
// expected hash from it.
std::string whisper_pointer_url(const download::HubConfig& hub, WhisperModelType model) {
  return fmt::format("{}/{}/{}/raw/main/{}", hub.origin, hub.whisper_owner, kWhisperRepository,
                     catalogue_entry(model).file_name);
}

}  // namespace tindlewick::whisper::models

// ---- Files and selection --------------------------------------------------

namespace tindlewick::whisper::models {
namespace fs = std::filesystem;

namespace {

// The file exists as far as its metadata can be read.
bool file_present(const fs::path& path) {
  // The error_code overload keeps an unreadable path from throwing; it counts as absent. Links are
  // followed, so a dangling one is absent too, while a directory of that name would count as
  // present.
  std::error_code ec;
  auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// Where the model lookups look and for which files, for the line that says
// none was found: "in <folder>[ or <legacy folder>] (looked for <names>)".
std::string searched_places(const ModelFolders& folders) {
  const auto dir = folders.get_models_dir();
  std::string where =
      dir ? lossy_path_text(*dir) : fmt::format("no models folder ({})", dir.error().to_string());
  // The legacy folder is named only when it adds something: when it differs from the models
  // folder, or when the models folder could not be had at all.
  if (const auto legacy = folders.get_legacy_models_dir(); legacy && (!dir || *legacy != *dir))
    where += " or " + lossy_path_text(*legacy);
  std::string names;
  for (auto model : kDisplayOrder) {
    if (!names.empty()) names += ", ";
    names += catalogue_entry(model).file_name;
  }
  return fmt::format("in {} (looked for {})", where, names);
}

// The temporary file of a copy into `destination`.
fs::path migration_temp_path(const fs::path& destination) {
  // Appends to the whole name, giving "ggml-base.en.bin.migrating.tmp". It lies beside the
  // destination, so the finished copy can take its final name by a rename within one folder.
  fs::path temp = destination;
  temp += ".migrating.tmp";
  return temp;
}

}  // namespace

// Both folders come from app_data_dir(), so here the legacy folder is the models folder itself and
// migrate_legacy_models has nothing to move. The two differ only for a ModelFolders built with
// other functions.
ModelFolders ModelFolders::from_environment() {
  return ModelFolders{
      [] { return tindlewick::app_data_dir(); },
      []() -> std::optional<fs::path> {
        auto dir = tindlewick::app_data_dir();
        if (!dir) return std::nullopt;
        return *dir;
      },
  };
}

// Creates the folder when it is missing, so even a plain lookup can write to the disk. A folder
// that already exists is no error.
Result<fs::path> ModelFolders::get_models_dir() const {
  auto dir = TW_TRY(app_data_dir()) / "models";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(TindlewickError::io(ec));
  return dir;
}

// Unlike get_models_dir this creates nothing, and the folder it names may not exist. An unset
// function means there is no legacy folder.
std::optional<fs::path> ModelFolders::get_legacy_models_dir() const {
  auto base = legacy_app_data_dir ? legacy_app_data_dir() : std::nullopt;
  if (!base) return std::nullopt;
  return *base / "models";
}

// Has three outcomes: an error when the models folder cannot be had (the legacy folder is then not
// tried), an empty optional when neither folder holds the file, or the path. Callers must test
// both the result and the optional inside it.
Result<std::optional<fs::path>> ModelFolders::find_model_path(WhisperModelType model) const {
  const auto dir = TW_TRY(get_models_dir());
  const auto file_name = catalogue_entry(model).file_name;
  auto path = dir / file_name;
  if (file_present(path)) return path;
  if (auto legacy = get_legacy_models_dir()) {
    auto legacy_path = *legacy / file_name;
    if (file_present(legacy_path)) {
      models_log().info("[Models] Found model at legacy path: {}", lossy_path_text(legacy_path));
      return legacy_path;
    }
  }
  return std::optional<fs::path>();
}

// Looks only in the models folder, so a model present only at the legacy path does not count; a
// folder error reads as having none.
bool ModelFolders::has_any_local_model() const {
  auto dir = get_models_dir();
  if (!dir) return false;
  for (auto model : kDisplayOrder)
    if (file_present(*dir / catalogue_entry(model).file_name)) return true;
  return false;
}

// Tries a rename for each model and falls back to a copy. Models already in place enter neither
// count: with one file already local, one renamed and one whose copy fails, the result is 1
// migrated and 1 failed.
MigrationCounts migrate_legacy_models(const ModelFolders& folders, tindlewick::fs::Env& files) {
  auto& log = models_log();
  auto legacy = folders.get_legacy_models_dir();
  const auto present = [&files](const fs::path& path) {
    const auto found = files.status(path);
    return found && found->kind != tindlewick::fs::FileKind::Missing;
  };
  if (!legacy || !present(*legacy)) {
    log.info("[Migration] No legacy models directory found, skipping migration");
    return {};
  }
  auto models_dir = folders.get_models_dir();
  if (!models_dir) {
    log.error("[Migration] Cannot access local models dir: {}", models_dir.error().to_string());
    return {};
  }
  if (*legacy == *models_dir) return {};

  MigrationCounts counts;
  for (auto model : kDisplayOrder) {
    const auto& entry = catalogue_entry(model);
    const auto source = *legacy / entry.file_name;
    if (!file_present(source)) continue;
    const auto destination = *models_dir / entry.file_name;
    // The local file wins and is not overwritten; the legacy one stays where it is.
    if (file_present(destination)) {
      log.info("[Migration] {} already in local dir, skipping", entry.display_name);
      continue;
    }
    log.info("[Migration] Moving {} from {} to {}", entry.display_name, lossy_path_text(source),
             lossy_path_text(destination));
    // Syncing the folder is meant to make the new name survive a crash. Its result is ignored
    // because the file has already moved.
    if (files.rename_file(source, destination)) {
      (void)files.sync_folder(destination.parent_path());
      log.info("[Migration] Renamed {} successfully", entry.display_name);
      ++counts.migrated;
      continue;
    }
    // Across file systems (or wherever the rename is refused) the file is
    // copied; an interrupted copy must never leave a truncated file under the
    // model's name, which would pass the size and magic checks and then fail
    // to load.
    auto copied = tindlewick::fs::copy_file_atomically(
        source, destination, {.mode = 0644, .env = &files, .temp = migration_temp_path(destination)});
    if (!copied) {
      log.warn("[Migration] Failed to migrate {}: {}", entry.display_name, copied.error().error.message());
      ++counts.failed;
      continue;
    }
    // The destination is complete by now, so a source that cannot be removed is only a warning and
    // the model still counts as migrated. A later run finds the local file and skips it.
    if (auto removed = files.remove_file(source); !removed)
      log.warn("[Migration] Copied {} but failed to remove legacy file: {}", entry.display_name,
               removed.error().message());
    log.info("[Migration] Copied {} successfully", entry.display_name);
    ++counts.migrated;
  }
  log.info("[Migration] Complete: {} migrated, {} failed", counts.migrated, counts.failed);
  return counts;
}

std::optional<WhisperModelType> pick_multilingual_replacement(const ModelFolders& folders,
                                                              WhisperModelType model) {
  // A lookup that fails counts as not found, so an error only narrows the choice.
  auto found = [&](WhisperModelType m) {
    auto path = folders.find_model_path(m);
    return path && path->has_value();
  };
  const auto& entry = catalogue_entry(model);
  if (entry.english_only && entry.sibling && found(*entry.sibling)) return entry.sibling;

  // Distances are measured from the multilingual sibling's tier where there is one, since that is
  // the model really wanted, and otherwise from the model's own tier.
  const int reference = entry.sibling ? catalogue_entry(*entry.sibling).tier : entry.tier;
  std::optional<WhisperModelType> best;
  int best_distance = 0;
  for (auto candidate : kDisplayOrder) {
    const auto& c = catalogue_entry(candidate);
    if (c.english_only || !found(candidate)) continue;
    const int distance = std::abs(c.tier - reference);
    // The strict comparison keeps the earlier model of kDisplayOrder on a tie. With reference 3
    // and candidates of tiers 1, 4 and 2 in that order, the distances are 2, 1 and 1, and tier 4
    // is chosen.
    if (!best || distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

// The callbacks hold `app` by reference, so it must outlive the returned services.
ModelServices model_services(state::AppState& app, EngineCacheServices& engines,
                             std::function<void()> save_after_model_change,
                             std::function<bool()> parakeet_model_downloaded) {
  return ModelServices{
      ModelFolders::from_environment(),
      engines,
      [&app] {
        // Engine and model are copied in one with() call, so that they belong together.
        return app.app_settings.with([](const settings::AppSettings& s) {
          return ModelSettings{s.asr_engine, s.selected_model};
        });
      },
      [&app](WhisperModelType model) {
        app.app_settings.with([&](settings::AppSettings& s) { s.selected_model = model; });
      },
      [&app](std::optional<std::string> path) { app.whisper_model_path.set(std::move(path)); },
      std::move(save_after_model_change),
      std::move(parakeet_model_downloaded),
  };
}

nlohmann::ordered_json to_json(const ModelInfo& info) { return json_fields::write(info, kModelInfoFields); }

std::vector<ModelInfo> get_available_models(const ModelServices& services) {
  // One snapshot serves the whole list, so a change of settings meanwhile cannot mark two models
  // as active.
  const auto settings = services.model_settings();
  std::vector<ModelInfo> list;
  for (auto model : kDisplayOrder) {
    const auto& entry = catalogue_entry(model);
    ModelInfo info{model,
                   std::string(entry.display_name),
                   std::string(entry.file_name),
                   std::string(entry.size_label),
                   entry.speed_rating,
                   entry.accuracy_rating,
                   entry.english_only,
                   false,
                   settings.asr_engine == AsrEngineKind::Whisper && settings.selected_model == model,
                   std::nullopt};
    // A failed lookup shows the model as not downloaded instead of failing the whole list. If only
    // the size cannot be read, the model is still listed as downloaded, without a size.
    auto path = services.folders.find_model_path(model);
    if (path && *path) {
      info.downloaded = true;
      std::error_code ec;
      auto size = fs::file_size(**path, ec);
      if (!ec) info.file_size = size;
    }
    list.push_back(std::move(info));
  }
  return list;
}

std::optional<std::string> get_current_model(const ModelServices& services) {
  const auto settings = services.model_settings();
  if (settings.asr_engine == AsrEngineKind::Parakeet) {
    if (services.parakeet_model_downloaded && services.parakeet_model_downloaded())
      return std::string("Parakeet TDT 0.6B v3");
    return std::nullopt;
  }
  // The engine's model path decides whether there is a current model, but the name comes from the
  // settings. Selection and path therefore have to be changed together.
  if (!services.engines.model_path()) return std::nullopt;
  return std::string(catalogue_entry(settings.selected_model).display_name);
}

Result<void> set_whisper_model(ModelServices& services, WhisperModelType model) {
  auto path = TW_TRY(services.folders.find_model_path(model));
  // Nothing has been stored yet, so choosing a model that is not on disk leaves the current one
  // untouched.
  if (!path) return std::unexpected(TindlewickError::model_not_loaded());
  // Selection and path are stored before the cache is invalidated, for the reason given in
  // delete_model, and the preload comes last so that it works from the new path.
  services.store_selected_model(model);
  services.store_model_path(lossy_path_text(*path));
  invalidate_engine_cache(services.engines);
  services.save_after_model_change();
  models_log().info("Whisper model set to: {} (engine cache cleared)", catalogue_entry(model).display_name);
  preload_engine(services.engines);
  return {};
}

Result<void> delete_model(ModelServices& services, WhisperModelType model) {
  auto path = TW_TRY(services.folders.find_model_path(model));
  if (!path) return std::unexpected(TindlewickError::model_not_loaded());
  // Compares the selected Whisper model alone, whatever engine is in use, so a deletion while
  // Parakeet is active also picks a new Whisper model.
  const bool was_active = services.model_settings().selected_model == model;
  if (was_active) {
    // The path goes before the generation moves: a borrower reads the
    // generation first and the path after it, so it can never pair the new
    // generation with the file being deleted.
    services.store_model_path(std::nullopt);
    invalidate_engine_cache(services.engines);
  }
  // The error is held back until the state is restored, because the stored path may already be
  // cleared. If the removal failed, the file is still there and auto_load_model stores its path
  // again; otherwise it falls back to another model.
  std::error_code ec;
  fs::remove(*path, ec);
  if (was_active) {
    auto_load_model(services);
    services.save_after_model_change();
    preload_engine(services.engines);
  }
  if (ec) return std::unexpected(TindlewickError::io(ec));
  models_log().info("[Models] Deleted model: {}{} at {}", catalogue_entry(model).display_name,
                    was_active ? " (was active)" : "", lossy_path_text(*path));
  return {};
}

// Prefers the persisted selection and then takes the first model found in kDisplayOrder. It only
// stores the choice: invalidating, saving and preloading are left to the caller, as delete_model
// does.
void auto_load_model(ModelServices& services) {
  auto& log = models_log();
  log.info("[Models] Checking for downloaded models to auto-load...");
  const auto persisted = services.model_settings().selected_model;
  const auto& persisted_entry = catalogue_entry(persisted);
  auto found = services.folders.find_model_path(persisted);
  if (found && *found) {
    const auto text = lossy_path_text(**found);
    services.store_model_path(text);
    log.info("[Models] Loaded persisted model: {} from {}", persisted_entry.display_name, text);
    return;
  }
  if (found)
    log.info("[Models] Persisted model {} not found on disk, falling back to auto-detect",
             persisted_entry.display_name);
  else
    log.warn("[Models] Error checking persisted model: {}", found.error().to_string());

  for (auto model : kDisplayOrder) {
    auto path = services.folders.find_model_path(model);
    if (!path) {
      log.warn("[Models] Error checking model {}: {}", catalogue_entry(model).display_name,
               path.error().to_string());
      continue;
    }
    if (!*path) continue;
    const auto text = lossy_path_text(**path);
    // The fallback changes the selection as well as the path, or get_current_model would name a
    // model other than the one loaded.
    services.store_selected_model(model);
    services.store_model_path(text);
    log.info("[Models] Auto-loaded model: {} from {}", catalogue_entry(model).display_name, text);
    return;
  }
  // Nothing is stored here, so the model path stays as the caller left it; delete_model has
  // cleared it beforehand.
  log.info("[Models] No downloaded models found {}", searched_places(services.folders));
}

}  // namespace tindlewick::whisper::models
