/*
 * Both overloads pass the record and its constexpr field table to json_fields::write, which
 * settles keys and their order.
 */
#include "download/download_progress.h"

#include "core/json_fields.h"

namespace tindlewick::download {

nlohmann::ordered_json to_json(const DownloadProgress& progress) {
  return json_fields::write(progress, kDownloadProgressFields);
}

nlohmann::ordered_json to_json(const DownloadFailure& failure) {
  return json_fields::write(failure, kDownloadFailureFields);
}

}  // namespace tindlewick::download
