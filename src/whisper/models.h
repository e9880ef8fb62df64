#pragma once
// The Whisper model files: the catalogue of the eleven sizes this program
// offers (file names, display names, size labels, ratings, where the model hub
// keeps them), where the files live, which are present and which is selected,
// and the operations on them behind the settings screen's model list.
//
// The catalogue part is pure constants and lookups; any thread.
//
// Two orders matter. `kCatalogue` is indexed by WhisperModelType's declared
// order. `kDisplayOrder` is the order of the model list and of every scan over
// the model files: each English-only model comes before its multilingual
// sibling, smaller sizes before larger ones. Both orders and the display names
// have their one home in core/value_types.h.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json_fields.h"
#include "core/utf8.h"
#include "core/value_types.h"
#include "download/hub_config.h"
#include "fs/env.h"
#include "whisper/engine_cache.h"

namespace tindlewick::whisper::models {

struct CatalogueEntry {
  WhisperModelType model;
  // Name of the file inside the models folder, e.g. "ggml-base.en.bin".
  std::string_view file_name;
  // WhisperModelType's display name (core/value_types.h).
  std::string_view display_name;
  // Approximate download size shown to the user, e.g. "142 MB".
  std::string_view size_label;
  // Ratings from 1 (low) to 5 (high) for the model list.
  int speed_rating;
  int accuracy_rating;
  bool english_only;
  // Size class used to choose a multilingual replacement (0 = tiny .. 4 = large).
  int tier;
  // The multilingual model of the same size, for English-only models.
  std::optional<WhisperModelType> sibling;
};

inline constexpr std::size_t kModelCount = kWhisperModelTypeCount;

// Indexed by static_cast<size_t>(WhisperModelType).
inline constexpr std::array<CatalogueEntry, kModelCount> kCatalogue{{
    {WhisperModelType::Tiny, "ggml-tiny.bin", display_name(WhisperModelType::Tiny), "75 MB", 5, 2, false, 0,
     std::nullopt},
    {WhisperModelType::TinyEn, "ggml-tiny.en.bin", display_name(WhisperModelType::TinyEn), "75 MB", 5, 2,
     true, 0, WhisperModelType::Tiny},
    {WhisperModelType::Base, "ggml-base.bin", display_name(WhisperModelType::Base), "142 MB", 4, 3, false, 1,
     std::nullopt},
    {WhisperModelType::BaseEn, "ggml-base.en.bin", display_name(WhisperModelType::BaseEn), "142 MB", 4, 3,
     true, 1, WhisperModelType::Base},
    {WhisperModelType::Small, "ggml-small.bin", display_name(WhisperModelType::Small), "466 MB", 3, 4, false,
     2, std::nullopt},
    {WhisperModelType::SmallEn, "ggml-small.en.bin", display_name(WhisperModelType::SmallEn), "466 MB", 3, 4,
     true, 2, WhisperModelType::Small},
    {WhisperModelType::Medium, "ggml-medium.bin", display_name(WhisperModelType::Medium), "1.5 GB", 2, 5,
     false, 3, std::nullopt},
    {WhisperModelType::MediumEn, "ggml-medium.en.bin", display_name(WhisperModelType::MediumEn), "1.5 GB", 2,
     5, true, 3, WhisperModelType::Medium},
    {WhisperModelType::LargeV2, "ggml-large-v2.bin", display_name(WhisperModelType::LargeV2), "3.1 GB", 1, 5,
     false, 4, std::nullopt},
    {WhisperModelType::LargeV3, "ggml-large-v3.bin", display_name(WhisperModelType::LargeV3), "3.1 GB", 1, 5,
     false, 4, std::nullopt},
    {WhisperModelType::LargeV3Turbo, "ggml-large-v3-turbo.bin", display_name(WhisperModelType::LargeV3Turbo),
     "1.6 GB", 2, 5, false, 3, std::nullopt},
}};

// The display order of core/value_types.h.
inline constexpr const auto& kDisplayOrder = kWhisperModelTypesDisplayed;

constexpr const CatalogueEntry& catalogue_entry(WhisperModelType model) {
  return kCatalogue[static_cast<std::size_t>(model)];
}

// A valid Whisper model file is at least this long (10 MiB) and begins with
// the ggml file magic (engine::kGgmlMagicBytes).
inline constexpr std::uint64_t kMinModelFileBytes = engine::kMinModelFileBytes;

// The repository of the Whisper files on the model hub (hub_config.h).
inline constexpr std::string_view kWhisperRepository = "whisper.cpp";

// origin + "/" + owner + "/whisper.cpp/resolve/main/" + file name.
std::string whisper_file_url(const download::HubConfig& hub, WhisperModelType model);
// origin + "/" + owner + "/whisper.cpp/raw/main/" + file name.
std::string whisper_pointer_url(const download::HubConfig& hub, WhisperModelType model);

// ---- Files and selection --------------------------------------------------
//
// The selected model lives in two places: the setting `selected_model` and the
// shared-state field `whisper_model_path` (the path of its file, or nothing).
// A model is usable only while `whisper_model_path` holds a path. Whenever the
// path changes to another file the engine cache is invalidated and a preload
// starts, except in `auto_load_model`, whose callers start the preload.
//
// All operations run on their caller's thread (IPC handler, set-up hook, a
// pipeline task). Each shared field is locked on its own, only for the copy
// or the store.

// Where the model folders are: "models" inside the application data folder,
// and the legacy folder (on Linux the same folder, so migration finds nothing
// to move).
struct ModelFolders {
  // The application data folder; fails with the Io error "Could not find local
  // app data directory" when there is no per-user data folder.
  std::function<Result<std::filesystem::path>()> app_data_dir;
  // The application data folder under which the legacy models folder lies, or
  // nothing.
  std::function<std::optional<std::filesystem::path>()> legacy_app_data_dir;

  // Both computed from the environment (core/app_paths.h).
  static ModelFolders from_environment();

  // The models folder, created with its parents when missing.
  Result<std::filesystem::path> get_models_dir() const;
  // The legacy models folder (never created here), or nothing.
  std::optional<std::filesystem::path> get_legacy_models_dir() const;
  // The model's file in the models folder, else in the legacy folder (logged),
  // else nothing; or the error of get_models_dir.
  Result<std::optional<std::filesystem::path>> find_model_path(WhisperModelType model) const;
  // The models folder holds some catalogue file (the legacy folder is not
  // consulted); false when the folder cannot be had.
  bool has_any_local_model() const;
};

struct MigrationCounts {
  int migrated = 0;
  int failed = 0;
  bool operator==(const MigrationCounts&) const = default;
};

// Moves catalogue files from the legacy folder into the models folder (rename,
// else copy through a temporary file, synced and renamed into place, and remove
// the legacy file). A failed copy leaves the legacy file and nothing under the
// model's name. Files already present are left alone; failures are counted
// and logged, and the other files go on. Nothing to do when the folders are
// the same. Every change goes through `files`.
MigrationCounts migrate_legacy_models(const ModelFolders& folders,
                                      tindlewick::fs::Env& files = tindlewick::fs::posix_env());

// A multilingual model to use instead of an English-only one while the
// language is not English: the sibling when its file is found, else the found
// multilingual model of the nearest size class (earliest in display order
// among equals), else nothing.
std::optional<WhisperModelType> pick_multilingual_replacement(const ModelFolders& folders,
                                                              WhisperModelType model);

// The two settings the model list and selection read, copied under the
// settings lock.
struct ModelSettings {
  AsrEngineKind asr_engine = AsrEngineKind::Whisper;
  WhisperModelType selected_model = WhisperModelType::TinyEn;
};

// What the model operations use of the running application.
struct ModelServices {
  ModelFolders folders;
  // The engine cache, the model path and the preload.
  EngineCacheServices& engines;
  // Copies `asr_engine` and `selected_model` under the settings lock.
  std::function<ModelSettings()> model_settings;
  // Stores `selected_model` under the settings lock (in memory only).
  std::function<void(WhisperModelType)> store_selected_model;
  // Stores `whisper_model_path` under its lock.
  std::function<void(std::optional<std::string>)> store_model_path;
  // Saves the settings after a model change; a failure is only logged there.
  std::function<void()> save_after_model_change;
  // The second engine kind's model is on disk.
  std::function<bool()> parakeet_model_downloaded;
};

// The services over the shared state's fields (settings, model path) and the
// given engine cache services, whose referenced objects they share.
ModelServices model_services(state::AppState& app, EngineCacheServices& engines,
                             std::function<void()> save_after_model_change,
                             std::function<bool()> parakeet_model_downloaded);

// One element of the model list, written with its keys in this order.
struct ModelInfo {
  WhisperModelType model_type;
  std::string display_name;
  std::string file_name;
  std::string size_label;
  int speed_rating = 0;
  int accuracy_rating = 0;
  bool english_only = false;
  bool downloaded = false;
  // The engine kind is Whisper and this is the selected model.
  bool active = false;
  std::optional<std::uint64_t> file_size;
  bool operator==(const ModelInfo&) const = default;
};

inline constexpr auto kModelInfoFields = json_fields::record(
    "ModelInfo", json_fields::field("model_type", &ModelInfo::model_type),
    json_fields::field("display_name", &ModelInfo::display_name),
    json_fields::field("file_name", &ModelInfo::file_name),
    json_fields::field("size_label", &ModelInfo::size_label),
    json_fields::field("speed_rating", &ModelInfo::speed_rating),
    json_fields::field("accuracy_rating", &ModelInfo::accuracy_rating),
    json_fields::field("english_only", &ModelInfo::english_only),
    json_fields::field("downloaded", &ModelInfo::downloaded),
    json_fields::field("active", &ModelInfo::active), json_fields::field("file_size", &ModelInfo::file_size));

nlohmann::ordered_json to_json(const ModelInfo& info);

// The IPC command "get_available_models": every model in display order.
std::vector<ModelInfo> get_available_models(const ModelServices& services);
// The IPC command "get_current_model": the selected model's display name while
// its file is known (Whisper), "Parakeet TDT 0.6B v3" when the second engine's
// model is downloaded (Parakeet), else nothing.
std::optional<std::string> get_current_model(const ModelServices& services);
// The IPC command "set_whisper_model": selects a downloaded model, invalidates
// the engine cache, saves and starts a preload. "Model not loaded" when its
// file is absent.
Result<void> set_whisper_model(ModelServices& services, WhisperModelType model);
// The IPC command "delete_model": removes a model's file. Deleting the
// selected model (whatever the engine kind) first invalidates the cache and
// forgets the path, then selects another downloaded model, saves and starts a
// preload, even when the removal fails. "Model not loaded" when its file is
// absent; an Io error when it cannot be removed.
Result<void> delete_model(ModelServices& services, WhisperModelType model);
// Start-up (and after the selected model was deleted): keeps the persisted
// selection when its file is found, else selects the first downloaded model in
// display order (in memory only), else changes nothing. Starts no preload.
void auto_load_model(ModelServices& services);
// The IPC command "get_whisper_cpu_supported": always true here.
inline bool get_whisper_cpu_supported() { return true; }

}  // namespace tindlewick::whisper::models
