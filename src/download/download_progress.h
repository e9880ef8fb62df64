#pragma once
// What a model download tells the web side: its progress and failure records
// and the names of its three events.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json_fields.h"

namespace tindlewick::download {

// The payload of the event "model-download-progress".
struct DownloadProgress {
  std::string model;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  double percentage = 0.0;
};

inline constexpr auto kDownloadProgressFields =
    json_fields::record("DownloadProgress", json_fields::field("model", &DownloadProgress::model),
                        json_fields::field("downloaded_bytes", &DownloadProgress::downloaded_bytes),
                        json_fields::field("total_bytes", &DownloadProgress::total_bytes),
                        json_fields::field("percentage", &DownloadProgress::percentage));
// {"model", "downloaded_bytes", "total_bytes", "percentage"} in that order.
nlohmann::ordered_json to_json(const DownloadProgress& progress);

// The payload of the event "model-download-failed": a download that ran
// ended without the model, so that every window following it (not only the
// caller, which gets the same error as the command's answer) can say so and
// offer to start it again.
struct DownloadFailure {
  // The display name, as the progress events name the model.
  std::string model;
  // "Whisper" or "Parakeet", and the model's name as that engine kind's
  // download command takes it (modelType "BaseEn", modelKind "TdtV3Int8").
  std::string engine;
  std::string model_type;
  // The error's display text, as the command answers it.
  std::string error;
};

inline constexpr auto kDownloadFailureFields =
    json_fields::record("DownloadFailure", json_fields::field("model", &DownloadFailure::model),
                        json_fields::field("engine", &DownloadFailure::engine),
                        json_fields::field("model_type", &DownloadFailure::model_type),
                        json_fields::field("error", &DownloadFailure::error));
// {"model", "engine", "model_type", "error"} in that order.
nlohmann::ordered_json to_json(const DownloadFailure& failure);

inline constexpr std::string_view kProgressEvent = "model-download-progress";
inline constexpr std::string_view kCompleteEvent = "model-download-complete";
inline constexpr std::string_view kFailedEvent = "model-download-failed";

}  // namespace tindlewick::download
