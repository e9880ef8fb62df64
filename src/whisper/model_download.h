#pragma once
// The IPC command "download_model": fetches one Whisper model of the catalogue
// from the model hub into the models folder with download/download_verified.h, reporting progress and
// completion to the web side and the run to telemetry.
//
// Events: "model-download-progress" (DownloadProgress with the catalogue
// display name; the percentage is not clamped) after every chunk, and
// "model-download-complete" with the display name when the model is present,
// "model-download-failed" (DownloadFailure) when a run ends without it.
// A second request for a model whose download is running fails at once,
// without an event; one made while the model's partial files of an earlier
// run are being removed waits for that and then runs.

#include <filesystem>
#include <functional>
#include <string>

#include "core/error.h"
#include "core/events.h"
#include "core/value_types.h"
#include "download/download_claim.h"
#include "download/download_progress.h"
#include "download/download_verified.h"
#include "download/hub_config.h"
#include "download/lfs_pointer.h"
#include "fs/env.h"
#include "http/client.h"
#include "state/app_state.h"
#include "telemetry/steps.h"
#include "whisper/models.h"

namespace tindlewick::whisper::models {

// No catalogue file is larger (Large v3 is about 3.1 GB); a body beyond this
// is refused rather than allowed to fill the disk.
inline constexpr std::uint64_t kMaxModelFileBytes = 4ULL << 30;

// What the download uses of the running application.
struct DownloadModelServices {
  ModelFolders folders;
  EventSink& events;
  // The "model_download" step; the program's identity copies each field
  // under its own lock, one after the other.
  telemetry::Steps steps;
  // The shared HTTP client; the hub's limits are download::HubClient's.
  http::Client& http;
  download::HubConfig hub;
  // Checks a model file already present (engine::validate_model_file).
  std::function<Result<void>(const std::filesystem::path&)> validate_model_file;
  // AppState::download_claims: the downloads running, of both engine kinds.
  download::ClaimedDownloads& download_claims;
};

// The services over the shared state's download claims, the folders from
// the environment, the given steps, HTTP client and hub (configured_hub() in
// the program).
DownloadModelServices download_model_services(state::AppState& app, EventSink& events,
                                              const telemetry::Steps& steps, http::Client& http,
                                              download::HubConfig hub);

// Downloads `model` unless a valid file is already there; answers the path of
// the file as text. Blocking: run it from the blocking pool.
Result<std::string> download_model(const DownloadModelServices& services, WhisperModelType model);

// Removes (through `files`) from the models folder the partial files that
// downloads of an earlier run left ("ggml-base.en.bin.<uuid>.tmp", see
// download_model; download/partial_downloads.h), except those of a model
// downloading now; a download of a model asked for meanwhile waits for its
// files to go. Blocking (the disk): run it from a worker.
void remove_partial_downloads(const DownloadModelServices& services,
                              tindlewick::fs::Env& files = tindlewick::fs::posix_env());

}  // namespace tindlewick::whisper::models
