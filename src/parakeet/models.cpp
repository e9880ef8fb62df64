/*
 * Downloads, lists and deletes the files of one speech model, and selects and preloads the engine
 * that uses them. State is reached through a ParakeetServices record, which parakeet_services
 * builds from the application's settings, engine cache, preload flag and download claims. A
 * download goes from download_parakeet_model, which takes the claim, to download_claimed, which
 * fetches file by file and emits progress. A preload is planned twice, once by the caller and once
 * inside the spawned task that loads the engine.
 */
#include "parakeet/models.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>

#include "core/json_fields.h"
#include "core/logging.h"
#include "download/download_claim.h"
#include "download/download_progress.h"
#include "download/download_verified.h"
#include "download/lfs_pointer.h"
#include "download/partial_downloads.h"
#include "state/settings_cell.h"
#include "telemetry/identity.h"

namespace tindlewick::parakeet::models {
namespace {

TW_LOGGER("tindlewick_lib::parakeet::models");

constexpr std::string_view kTelemetryStep = "parakeet_model_download";

struct EngineChoice {
  AsrEngineKind asr_engine;
  bool use_gpu;
};

// Copies both fields under one lock, so the pair belongs to the same moment. The lock is released
// on return: set_asr_engine may change the setting while a caller still acts on its copy.
EngineChoice read_engine_choice(const ParakeetServices& services) {
  std::lock_guard lock(services.settings.mutex);
  return {services.settings.settings.asr_engine, services.settings.settings.parakeet_use_gpu};
}

// Adds up expected sizes, not sizes on disk; the sum is the 100 percent mark of the download
// progress. An empty list gives 0.
std::uint64_t total_bytes(std::span<const ModelFile> files) {
  std::uint64_t total = 0;
  for (const auto& file : files) total += file.expected_size;
  return total;
}

}  // namespace

ParakeetServices parakeet_services(state::AppState& app, EventSink& events, const telemetry::Steps& steps,
                                   http::Client& http, std::function<void()> invalidate_whisper_engine,
                                   std::function<void()> preload_whisper_engine,
                                   std::function<void(std::function<void()>)> spawn) {
  const settings::SettingsCell cell = state::settings_cell(app);
  // The identity callback holds `app` by reference, so `app` must outlive this record and its
  // copies, including those inside preload tasks. Members not named here, such as files and hub,
  // take their default initializers.
  return ParakeetServices{
      .settings = cell,
      .events = events,
      .steps = steps.with_identity([&app] { return telemetry::identity_snapshot_nested(app); }),
      .http = http,
      .cache = app.parakeet_engine_cache,
      .preloading = app.parakeet_preloading,
      .invalidate_whisper_engine = std::move(invalidate_whisper_engine),
      .preload_whisper_engine = std::move(preload_whisper_engine),
      .save_settings = [cell] { settings::save_after_model_change(cell); },
      .spawn = std::move(spawn),
      .download_claims = app.download_claims,
  };
}

// Only the last extension is replaced: "a.b.onnx" becomes "a.b.download.tmp" in the same folder.
// It works on bare names too, which remove_partial_download relies on.
std::filesystem::path temp_path_for(const std::filesystem::path& destination) {
  auto temp = destination;
  temp.replace_extension("download.tmp");
  return temp;
}

// The "resolve" path leads to the file's content, while the "raw" path in pointer_url leads to the
// LFS pointer text from which the hash is read.
std::string file_url(const download::HubConfig& hub, std::string_view name) {
  return fmt::format("{}/{}/{}/resolve/main/{}", hub.origin, hub.parakeet_owner, kRepository, name);
}

std::string pointer_url(const download::HubConfig& hub, std::string_view name) {
  return fmt::format("{}/{}/{}/raw/main/{}", hub.origin, hub.parakeet_owner, kRepository, name);
}

// Creates the folders as a side effect, so even a mere query such as is_downloaded leaves an empty
// model folder behind. Folders that already exist are no error.
Result<std::filesystem::path> model_dir(const ParakeetServices& services) {
  const auto data = TW_TRY(services.data_dir());
  // app_data_dir() already ends in the application's folder.
  const auto models = data / "models";
  std::error_code ec;
  std::filesystem::create_directories(models, ec);
  if (ec) return std::unexpected(TindlewickError::io(ec));
  const auto dir = models / kFolderName;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(TindlewickError::io(ec));
  return dir;
}

// True when each listed file exists and is not empty. Sizes and hashes are not compared here; that
// belongs to the download. A folder that cannot be reached counts as not downloaded.
bool is_downloaded(const ParakeetServices& services) {
  const auto dir = model_dir(services);
  if (!dir) return false;
  for (const auto& file : services.files) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(*dir / file.name, ec);
    if (ec || size == 0) return false;
  }
  return true;
}

namespace {

// The download and the cleanup of partial files must use the same key, or the cleanup could not
// tell which claim a temporary file belongs to.
std::string claim_key() { return fmt::format("parakeet:{}", kModelId); }

}  // namespace

void remove_partial_download(const ParakeetServices& services) {
  const auto data = services.data_dir();
  if (!data) return;
  // The path is put together here because model_dir would create the folders. The callback maps a
  // temporary file's name to the claim that covers it, and gives none for names this model does
  // not use.
  download::remove_partial_downloads(services.download_claims, *data / "models" / kFolderName,
                                     [&services](std::string_view name) -> std::optional<std::string> {
                                       for (const auto& file : services.files)
                                         if (temp_path_for(file.name).filename().string() == name)
                                           return claim_key();
                                       return std::nullopt;
                                     });
}

namespace {

// The download once this run holds the model's claim.
Result<void> download_claimed(const ParakeetServices& services) {
  const auto dir = TW_TRY(model_dir(services));

  // Identity and session are taken once, so the "started" and "completed" steps carry the same
  // values even if the identity changes during a long download.
  const auto identity = services.steps.identity();
  const auto session = services.steps.new_session_id();
  services.steps.log(session, std::string(kTelemetryStep), "started", std::string(kModelId), identity);

  const download::HubClient client{services.http};
  const std::uint64_t total = total_bytes(services.files);
  std::uint64_t completed = 0;
  for (const auto& file : services.files) {
    const auto destination = dir / file.name;
    const auto temp = temp_path_for(destination);
    const auto url = file_url(services.hub, file.name);
    const auto expected = download::fetch_lfs_sha256(client, pointer_url(services.hub, file.name));
    log().info("[Parakeet] Fetching {} from {}", file.name, url);
    // The checks travel with the request, so the hash from the pointer file and the size limits
    // are applied by download_verified and not in this loop.
    download::DownloadChecks checks{expected, min_size(file), max_size(file), std::nullopt};
    std::uint64_t written = 0;
    auto result = download::download_verified(
        client, url, destination, temp, checks, [&](std::uint64_t bytes, std::optional<std::uint64_t>) {
          written = bytes;
          // Progress covers the whole model, not the current file. With a total of 1000, 600 bytes
          // completed and 150 of this file written, done is 750 and the percentage 75. The
          // fraction is capped at 1 because real sizes may exceed the expected ones; done itself
          // is not capped.
          const std::uint64_t done = completed + written;
          const double fraction = total == 0 ? 0.0 : std::min(static_cast<double>(done) / total, 1.0);
          download::DownloadProgress progress{std::string(kDisplayName), done, total, fraction * 100.0};
          services.events.emit(download::kProgressEvent, download::to_json(progress));
        });
    // The first failure ends the run, so neither the complete event nor the "completed" step
    // follows. The caller emits the failure event.
    if (!result) {
      log().error("[Parakeet] Download of {} failed: {}", file.name, result.error().to_string());
      return result;
    }
    // Added only after the file has succeeded, so that the next file's progress starts where this
    // one ended.
    completed += written;
    log().info("[Parakeet] Saved {}", destination.string());
  }
  services.events.emit(download::kCompleteEvent, std::string(kDisplayName));
  services.steps.log(session, std::string(kTelemetryStep), "completed", std::string(kModelId), identity);
  return {};
}

}  // namespace

Result<void> download_parakeet_model(const ParakeetServices& services) {
  // This answer comes before the claim is taken, and still emits the complete event so that a
  // listener waiting for it is not left hanging.
  if (is_downloaded(services)) {
    log().info("[Parakeet] Model already downloaded: {}", kDisplayName);
    services.events.emit(download::kCompleteEvent, std::string(kDisplayName));
    return {};
  }
  // The temporary names are the same in every run: two runs must not overlap.
  // A second request is refused without a failure event: the running
  // download goes on.
  auto claim = TW_TRY(download::DownloadClaim::acquire(services.download_claims, claim_key(), kDisplayName));
  // The claim stays in its local variable until the function returns, so it also covers the
  // failure event below.
  auto result = download_claimed(services);
  if (!result)
    services.events.emit(download::kFailedEvent,
                         download::to_json(download::DownloadFailure{
                             std::string(kDisplayName), std::string(name(AsrEngineKind::Parakeet)),
                             std::string(name(ParakeetModelKind::TdtV3Int8)), result.error().to_string()}));
  return result;
}

Result<void> delete_parakeet_model(const ParakeetServices& services) {
  // The active engine's files are refused before the disk is touched.
  if (read_engine_choice(services).asr_engine == AsrEngineKind::Parakeet) {
    return std::unexpected(
        TindlewickError::model_download("Cannot delete the active Parakeet model. Switch engine first."));
  }
  const auto dir = TW_TRY(model_dir(services));
  for (const auto& file : services.files) {
    const auto path = dir / file.name;
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and the link itself is removed. Files that are missing are skipped, which lets a partly
    // downloaded model be deleted.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(status)) continue;
    // remove returns false without an error when the file vanished in the meantime; only a real
    // error stops the loop. Files deleted before that stay deleted.
    if (!std::filesystem::remove(path, ec) && ec) return std::unexpected(TindlewickError::io(ec));
    log().info("[Parakeet] Deleted {}", path.string());
  }
  return {};
}

nlohmann::ordered_json get_available_parakeet_models(const ParakeetServices& services) {
  const bool active = read_engine_choice(services).asr_engine == AsrEngineKind::Parakeet;
  const bool downloaded = is_downloaded(services);
  ModelEntry entry{ParakeetModelKind::TdtV3Int8,
                   std::string(kDisplayName),
                   std::string(kSizeLabel),
                   std::string(kModelId),
                   downloaded,
                   active,
                   std::nullopt,
                   std::nullopt};
  if (const auto dir = model_dir(services)) {
    // The sum covers the files found, even when the model is incomplete: with 600 and 50 bytes
    // present and a third file missing, it is 650 while downloaded is false. `any` keeps "nothing
    // on disk" (no value) apart from a sum of 0.
    std::uint64_t sum = 0;
    bool any = false;
    for (const auto& file : services.files) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(*dir / file.name, ec);
      if (ec) continue;
      sum += size;
      any = true;
    }
    if (any) entry.on_disk_bytes = sum;
  }
  return nlohmann::ordered_json::array({json_fields::write(entry, kModelEntryFields)});
}

AsrEngineKind get_asr_engine(const ParakeetServices& services) {
  return read_engine_choice(services).asr_engine;
}

void set_asr_engine(const ParakeetServices& services, AsrEngineKind kind) {
  {
    // The lock ends with this block, before the callbacks run and before get_asr_engine takes the
    // same mutex again.
    std::lock_guard lock(services.settings.mutex);
    services.settings.settings.asr_engine = kind;
  }
  if (services.invalidate_whisper_engine) services.invalidate_whisper_engine();
  // The cache must be emptied before the preload below: plan_parakeet_preload does nothing while
  // it still holds an engine.
  services.cache.take();
  if (services.save_settings) services.save_settings();
  log().info("[Parakeet] Active ASR engine set to {} (caches cleared)", name(kind));
  if (services.preload_whisper_engine) services.preload_whisper_engine();
  // The setting is read again instead of using `kind`, since another thread may have switched the
  // engine during the steps above.
  if (get_asr_engine(services) == AsrEngineKind::Parakeet) preload_parakeet_engine(services);
}

// Returns the folder and GPU choice to load with, or none when another engine is active, a file is
// missing, an engine is already cached or the folder cannot be reached.
std::optional<PreloadPlan> plan_parakeet_preload(const ParakeetServices& services) {
  const auto choice = read_engine_choice(services);
  if (choice.asr_engine != AsrEngineKind::Parakeet) {
    log().info("[Parakeet][Preload] Parakeet isn't the active engine, skipping");
    return std::nullopt;
  }
  if (!is_downloaded(services)) {
    log().info("[Parakeet][Preload] {} not downloaded, skipping", kDisplayName);
    return std::nullopt;
  }
  if (services.cache.with([](const auto& engine) { return engine != nullptr; })) return std::nullopt;
  auto dir = model_dir(services);
  if (!dir) {
    log().error("[Parakeet][Preload] No model dir: {}", dir.error().to_string());
    return std::nullopt;
  }
  return PreloadPlan{*dir, choice.use_gpu};
}

void preload_parakeet_engine(const ParakeetServices& services) {
  // This first plan only avoids starting a task with nothing to do; its result is dropped.
  if (!plan_parakeet_preload(services)) return;
  // exchange returns the previous value, so of several simultaneous callers only the one that sees
  // false starts a task.
  if (services.preloading.exchange(true)) {
    log().info("[Parakeet][Preload] Already in progress; it will pick up the latest settings");
    return;
  }
  // The task copies the services record: the caller's copy may be gone by
  // the time it runs; the referenced state outlives every task.
  try {
    services.spawn([services] {
      // Planned afresh because the engine, GPU setting or files may have changed between the
      // request and the task's start.
      if (auto plan = plan_parakeet_preload(services)) {
        try {
          auto engine = engine::ParakeetEngine::load(plan->model_dir, plan->use_gpu);
          if (!engine) {
            log().error("[Parakeet][Preload] Failed: {}", engine.error().to_string());
          } else {
            // The engine is moved into the shared cache, where later plans find it and skip
            // loading.
            services.cache.set(state::make_owned<engine::ParakeetEngine>(std::move(*engine)));
          }
        } catch (const std::exception& e) {
          log().error("[Parakeet][Preload] Join failed: {}", e.what());
        }
      }
      // Cleared after a load, a failed load or an empty plan alike; left set, it would turn away
      // later preloads.
      services.preloading.store(false);
    });
  } catch (const std::exception& e) {
    // The task never started: nothing else would clear the flag.
    services.preloading.store(false);
    log().error("[Parakeet][Preload] Failed: Spawn blocking failed: {}", e.what());
  }
}

}  // namespace tindlewick::parakeet::models
