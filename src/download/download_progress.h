#pragma once
// What a model download tells the web side: its progress record and the
// names of its two events.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tindlewick::download {

// The payload of the event "model-download-progress".
struct DownloadProgress {
  std::string model;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  double percentage = 0.0;
};
// {"model", "downloaded_bytes", "total_bytes", "percentage"} in that order.
nlohmann::ordered_json to_json(const DownloadProgress& progress);

inline constexpr std::string_view kProgressEvent = "model-download-progress";
inline constexpr std::string_view kCompleteEvent = "model-download-complete";

}  // namespace tindlewick::download
