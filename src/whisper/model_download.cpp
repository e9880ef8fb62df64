/*
 * Fetches one catalogue model into the models folder under a claim keyed by its file name. The
 * claim is taken first; under it a valid file already on disk ends the run at once, and otherwise
 * a checked download goes through a temporary name. An error met while the claim is held comes
 * back to download_model, which turns it into one failure event. The clean-up of partial files
 * builds the same keys, so it can tell which model a leftover belongs to and leave a running
 * download alone.
 */
#include "whisper/model_download.h"

#include <fmt/format.h>

#include "core/utf8.h"
#include "core/uuid.h"
#include "download/partial_downloads.h"
#include "whisper/engine.h"
#include "whisper/models_log.h"

namespace tindlewick::whisper::models {

// The result keeps references to the event sink, the HTTP client and the claims inside `app`, so
// all three must outlive it; the steps are copied and the hub is moved in.
DownloadModelServices download_model_services(state::AppState& app, EventSink& events,
                                              const telemetry::Steps& steps, http::Client& http,
                                              download::HubConfig hub) {
  return DownloadModelServices{
      .folders = ModelFolders::from_environment(),
      .events = events,
      .steps = steps,
      .http = http,
      .hub = std::move(hub),
      .validate_model_file =
          [](const std::filesystem::path& path) { return engine::validate_model_file(path); },
      .download_claims = app.download_claims,
  };
}

namespace {

// Gives for example "whisper:ggml-base.en.bin"; the prefix keeps these keys apart in a claim set
// that both engine kinds share. Download and clean-up must both build their key here, or they
// would not see each other.
std::string claim_key(const CatalogueEntry& entry) { return fmt::format("whisper:{}", entry.file_name); }

// Whether `candidate` is the file a download of the catalogue's `file_name`
// writes until it is complete: <file name> "." <a uuid> ".tmp" (any text in
// the uuid's place).
bool is_partial_download_of(std::string_view file_name, std::string_view candidate) {
  // The 5 is the dot plus ".tmp", and the strict comparison asks for at least one character
  // between them. For the 16 characters of "ggml-base.en.bin" a match needs 22 or more, so
  // "ggml-base.en.bin.tmp" (20) is refused. Testing the size first also keeps the index below in
  // bounds.
  return candidate.size() > file_name.size() + 5 && candidate.starts_with(file_name) &&
         candidate[file_name.size()] == '.' && candidate.ends_with(".tmp");
}

}  // namespace

void remove_partial_downloads(const DownloadModelServices& services, tindlewick::fs::Env& files) {
  auto folder = services.folders.get_models_dir();
  if (!folder) return;
  download::remove_partial_downloads(
      services.download_claims, *folder,
      [](std::string_view name) -> std::optional<std::string> {
        // Maps a file name to the claim key of the model it belongs to; no key means the name is
        // not a partial download of the catalogue.
        for (const auto& entry : kCatalogue)
          if (is_partial_download_of(entry.file_name, name)) return claim_key(entry);
        return std::nullopt;
      },
      files);
}

namespace {

// The download once this run holds the model's claim.
Result<std::string> download_claimed(const DownloadModelServices& services, WhisperModelType model,
                                     const CatalogueEntry& entry) {
  const std::string display(entry.display_name);
  if (const auto existing = TW_TRY(services.folders.find_model_path(model))) {
    // Without a validator, presence alone counts as valid.
    auto valid = services.validate_model_file ? services.validate_model_file(*existing) : Result<void>{};
    if (valid) {
      models_log().info("Model already exists: {}", lossy_path_text(*existing));
      services.events.emit(download::kCompleteEvent, display);
      return lossy_path_text(*existing);
    }
    models_log().warn("[Models] Existing {} failed validation ({}); re-downloading", display,
                      valid.error().to_string());
    // The path may lie in the legacy folder, while the new file goes to the models folder, so the
    // download would not replace a bad file there. Removing it first also means that a download
    // failing afterwards leaves no model.
    std::error_code ec;
    std::filesystem::remove(*existing, ec);
    if (ec) return std::unexpected(TindlewickError::io(ec));
  }

  const auto destination = TW_TRY(services.folders.get_models_dir()) / entry.file_name;
  const auto url = whisper_file_url(services.hub, model);
  models_log().info("Downloading model from: {}", url);
  const download::HubClient client{services.http};
  const auto expected = download::fetch_lfs_sha256(client, whisper_pointer_url(services.hub, model));

  // Identity and session are taken once, so that "started" and "completed" of one run carry the
  // same values. A failed download logs no "completed".
  const auto identity = services.steps.identity();
  const auto session = services.steps.new_session_id();
  services.steps.log(session, "model_download", "started", display, identity);

  // "ggml-base.en.bin" downloads into "ggml-base.en.bin.<uuid>.tmp".
  auto temp = destination;
  // replace_extension drops only the last extension, ".bin", and adds the dot itself, so the text
  // has to put "bin" back. The result must keep the form is_partial_download_of recognises, or
  // leftovers would stay on disk.
  temp.replace_extension(fmt::format("bin.{}.tmp", new_uuid_v4()));

  download::DownloadChecks checks{expected, kMinModelFileBytes, kMaxModelFileBytes,
                                  std::string(engine::kGgmlMagicBytes)};
  auto result = download::download_verified(
      client, url, destination, temp, checks, [&](std::uint64_t written, std::optional<std::uint64_t> total) {
        // An unknown total is reported as 0, and the percentage then stays 0.0 instead of dividing
        // by zero; 50 of 200 bytes give 25.0.
        const std::uint64_t announced = total.value_or(0);
        const double percentage =
            announced == 0 ? 0.0 : static_cast<double>(written) / static_cast<double>(announced) * 100.0;
        services.events.emit(download::kProgressEvent, download::to_json(download::DownloadProgress{
                                                           display, written, announced, percentage}));
      });
  if (!result) {
    models_log().error("[Models] Download of {} failed: {}", display, result.error().to_string());
    return std::unexpected(std::move(result).error());
  }
  services.events.emit(download::kCompleteEvent, display);
  models_log().info("Model downloaded: {}", lossy_path_text(destination));
  services.steps.log(session, "model_download", "completed",
                     fmt::format("{} ({})", display, entry.size_label), identity);
  return lossy_path_text(destination);
}

}  // namespace

Result<std::string> download_model(const DownloadModelServices& services, WhisperModelType model) {
  const CatalogueEntry& entry = catalogue_entry(model);
  const std::string display(entry.display_name);
  // A second request while this model downloads is refused without a
  // failure event: the running download goes on.
  auto claim = TW_TRY(download::DownloadClaim::acquire(services.download_claims, claim_key(entry), display));
  // `claim` stays in scope to the end of the function, so the failure event goes out before the
  // model can be claimed again.
  auto result = download_claimed(services, model, entry);
  if (!result)
    services.events.emit(download::kFailedEvent, download::to_json(download::DownloadFailure{
                                                     display, std::string(name(AsrEngineKind::Whisper)),
                                                     std::string(name(model)), result.error().to_string()}));
  return result;
}

}  // namespace tindlewick::whisper::models
