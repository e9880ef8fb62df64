#include "download/download_progress.h"

namespace tindlewick::download {

nlohmann::ordered_json to_json(const DownloadProgress& progress) {
  nlohmann::ordered_json j;
  j["model"] = progress.model;
  j["downloaded_bytes"] = progress.downloaded_bytes;
  j["total_bytes"] = progress.total_bytes;
  j["percentage"] = progress.percentage;
  return j;
}

}  // namespace tindlewick::download
