#include "download/download_progress.h"

#include "core/json_fields.h"

namespace tindlewick::download {
namespace {

constexpr auto kFields =
    json_fields::record("DownloadProgress", json_fields::field("model", &DownloadProgress::model),
                        json_fields::field("downloaded_bytes", &DownloadProgress::downloaded_bytes),
                        json_fields::field("total_bytes", &DownloadProgress::total_bytes),
                        json_fields::field("percentage", &DownloadProgress::percentage));

constexpr auto kFailureFields =
    json_fields::record("DownloadFailure", json_fields::field("model", &DownloadFailure::model),
                        json_fields::field("engine", &DownloadFailure::engine),
                        json_fields::field("model_type", &DownloadFailure::model_type),
                        json_fields::field("error", &DownloadFailure::error));

}  // namespace

nlohmann::ordered_json to_json(const DownloadProgress& progress) {
  return json_fields::write(progress, kFields);
}

nlohmann::ordered_json to_json(const DownloadFailure& failure) {
  return json_fields::write(failure, kFailureFields);
}

}  // namespace tindlewick::download
