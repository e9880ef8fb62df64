#pragma once
// The second engine kind's one model, "Parakeet TDT 0.6B v3" (ONNX, 8-bit
// integer weights, three files): where it lives, whether it is there, its
// download from the model hub, its deletion, the list entry of the settings
// screen, the choice of engine kind and the background preload.
//
// Files: <data dir>/com.tindlewick.app/models/parakeet-tdt-0.6b-v3/ with
// encoder-model.int8.onnx, decoder_joint-model.int8.onnx and vocab.txt. While a
// file downloads it is written to the same name with its last extension
// replaced by "download.tmp"; that name is the same in every run, so only one
// download of the model may run at a time (a second is refused).
//
// Events: "model-download-progress" (download/download_progress.h's DownloadProgress,
// counted over all three files, percentage at most 100),
// "model-download-complete" with the display name and "model-download-failed"
// (DownloadFailure) after a failed run. The preload emits none.
//
// Log lines go to "tindlewick_lib::parakeet::models".

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "core/app_paths.h"
#include "core/error.h"
#include "core/events.h"
#include "core/json_fields.h"
#include "core/value_types.h"
#include "download/download_claim.h"
#include "download/hub_config.h"
#include "http/client.h"
#include "parakeet/engine.h"
#include "settings/settings_store.h"
#include "state/app_state.h"
#include "telemetry/steps.h"

namespace tindlewick::parakeet::models {

inline constexpr std::string_view kModelId = "parakeet-tdt-0.6b-v3-int8";
inline constexpr std::string_view kDisplayName = "Parakeet TDT 0.6B v3";
inline constexpr std::string_view kSizeLabel = "670 MB";
inline constexpr std::string_view kFolderName = "parakeet-tdt-0.6b-v3";
inline constexpr std::string_view kRepository = "parakeet-tdt-0.6b-v3-onnx";

struct ModelFile {
  std::string_view name;
  std::uint64_t expected_size;
};

// In download order.
inline constexpr std::array<ModelFile, 3> kFiles{{
    {"encoder-model.int8.onnx", 652'183'999},
    {"decoder_joint-model.int8.onnx", 18'202'004},
    {"vocab.txt", 93'939},
}};

// The progress total: the sum of the three expected sizes.
inline constexpr std::uint64_t kTotalBytes = 670'479'942;
static_assert(kFiles[0].expected_size + kFiles[1].expected_size + kFiles[2].expected_size == kTotalBytes);

// The smallest file accepted: half the expected size, rounded down.
constexpr std::uint64_t min_size(const ModelFile& file) { return file.expected_size / 2; }
// The largest body accepted: twice the expected size, so that a server that
// never stops cannot fill the disk.
constexpr std::uint64_t max_size(const ModelFile& file) { return file.expected_size * 2; }

// "encoder-model.int8.onnx" -> "encoder-model.int8.download.tmp".
std::filesystem::path temp_path_for(const std::filesystem::path& destination);

// origin + "/" + owner + "/parakeet-tdt-0.6b-v3-onnx/resolve/main/" + name,
// and the same with "/raw/main/" for the pointer text.
std::string file_url(const download::HubConfig& hub, std::string_view name);
std::string pointer_url(const download::HubConfig& hub, std::string_view name);

// What this module uses of the running application. The referenced objects
// are the shared state's fields and must outlive every task started here.
struct ParakeetServices {
  // AppState's settings: `asr_engine` and `parakeet_use_gpu` are read here.
  settings::SettingsCell settings;
  // The per-user data folder (core/app_paths.h); tests point it elsewhere.
  std::function<Result<std::filesystem::path>()> data_dir = [] { return app_data_dir(); };
  EventSink& events;
  // The download's steps; the program's identity is copied under the locks
  // of the machine id, the user token and the install id, taken one inside
  // the other in that order.
  telemetry::Steps steps;
  // The shared HTTP client; the hub's limits are download::HubClient's.
  http::Client& http;
  download::HubConfig hub = download::configured_hub();
  // `parakeet_engine_cache`: stays empty in this build, but is still locked
  // where a cache would be read or cleared.
  state::Guarded<state::Owned<engine::ParakeetEngine>>& cache;
  // `PARAKEET_PRELOADING` (AppState::parakeet_preloading): true while a
  // preload task runs or is being started.
  std::atomic<bool>& preloading;
  // Adds 1 to `engine_generation` and empties the Whisper engine slot (the
  // Whisper engine cache's invalidation).
  std::function<void()> invalidate_whisper_engine;
  // The Whisper engine cache's preload.
  std::function<void()> preload_whisper_engine;
  // settings::save_after_model_change on the settings above.
  std::function<void()> save_settings;
  // Runs a task off the calling thread (the asynchronous runtime).
  std::function<void(std::function<void()>)> spawn;
  // The model's files; the real table unless a test swaps in a small one.
  std::span<const ModelFile> files = kFiles;
  // AppState::download_claims: the downloads running, of both engine kinds.
  download::ClaimedDownloads& download_claims;
};

// The services over the shared state: its settings, identity fields and
// Parakeet cache. The Whisper engine's invalidation and preload and the
// spawner are the caller's (the Whisper engine cache's), and what they refer
// to must outlive every task.
ParakeetServices parakeet_services(state::AppState& app, EventSink& events, const telemetry::Steps& steps,
                                   http::Client& http, std::function<void()> invalidate_whisper_engine,
                                   std::function<void()> preload_whisper_engine,
                                   std::function<void(std::function<void()>)> spawn);

// The model folder, created with its parents if needed. Fails with the Io
// error "Could not find local app data directory", or the creation's error.
Result<std::filesystem::path> model_dir(const ParakeetServices& services);

// All files present with a size above 0 (false when the folder fails).
bool is_downloaded(const ParakeetServices& services);

// Downloads the three files in order, each verified and moved into place as
// soon as it is complete. Does nothing but emit the completion when the model
// is already there. A failure leaves the files already in place and emits
// "model-download-failed" (download/download_progress.h's DownloadFailure).
// Blocking: run it from the blocking pool.
Result<void> download_parakeet_model(const ParakeetServices& services);

// Removes the partial files that a download of an earlier run left in the
// model folder (download/partial_downloads.h), unless the model is
// downloading now; a download asked for meanwhile waits for it. Makes no
// folder. Blocking (the disk): run it from a worker.
void remove_partial_download(const ParakeetServices& services);

// Deletes the three files (not the folder). Refused while the second engine
// kind is active.
Result<void> delete_parakeet_model(const ParakeetServices& services);

// The entry of the settings screen's list.
struct ModelEntry {
  ParakeetModelKind model_kind = ParakeetModelKind::TdtV3Int8;
  std::string display_name;
  std::string size_label;
  std::string model_id;
  bool downloaded = false;
  bool active = false;
  // Null when no file is on disk.
  std::optional<std::uint64_t> on_disk_bytes;
  // Never held here: written as null.
  std::optional<std::string> availability;
};

inline constexpr auto kModelEntryFields =
    json_fields::record("ModelEntry", json_fields::field("model_kind", &ModelEntry::model_kind),
                        json_fields::field("display_name", &ModelEntry::display_name),
                        json_fields::field("size_label", &ModelEntry::size_label),
                        json_fields::field("model_id", &ModelEntry::model_id),
                        json_fields::field("downloaded", &ModelEntry::downloaded),
                        json_fields::field("active", &ModelEntry::active),
                        json_fields::field("on_disk_bytes", &ModelEntry::on_disk_bytes),
                        json_fields::field("availability", &ModelEntry::availability));

// The one-entry list of the settings screen: model_kind, display_name,
// size_label, model_id, downloaded, active, on_disk_bytes, availability.
nlohmann::ordered_json get_available_parakeet_models(const ParakeetServices& services);

AsrEngineKind get_asr_engine(const ParakeetServices& services);

// Selects the engine kind, invalidates both engine caches, saves and starts
// the preloads; the same work when the kind does not change. Never fails.
void set_asr_engine(const ParakeetServices& services, AsrEngineKind kind);

struct PreloadPlan {
  std::filesystem::path model_dir;
  bool use_gpu = false;
};

// A preload worth trying, or nullopt (with an info or error log saying why).
std::optional<PreloadPlan> plan_parakeet_preload(const ParakeetServices& services);

// Starts the preload task unless there is nothing to preload or one is
// running. Returns at once. When the task cannot be started, the flag is
// cleared again and the failure logged ("[Parakeet][Preload] Failed: Spawn
// blocking failed: {}"), so a later trigger can start one.
void preload_parakeet_engine(const ParakeetServices& services);

}  // namespace tindlewick::parakeet::models
