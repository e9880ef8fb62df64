#pragma once
// The updater's one status value and the answer of get_update_check_info,
// with their JSON forms ("status" first, then the variant's fields in their
// declared order). Plain values; any thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/json_fields.h"

namespace tindlewick::updater {

// Seconds between two checks of the background loop.
inline constexpr std::uint64_t kCheckIntervalSecs = 21600;

struct UpdateStatus {
  enum class Kind { Idle, Checking, UpToDate, Downloading, Ready, Installing, Error };

  Kind kind = Kind::Idle;
  // Downloading, Ready, Installing.
  std::string version{};
  // Downloading: 0 to 100.
  std::uint8_t progress = 0;
  // Ready: the release notes ("" when the manifest has none) and the beta
  // setting of the check that found the update.
  std::string notes{};
  bool beta = false;
  // Error.
  std::string message{};

  static UpdateStatus idle() { return {}; }
  static UpdateStatus checking() { return {.kind = Kind::Checking}; }
  static UpdateStatus up_to_date() { return {.kind = Kind::UpToDate}; }
  static UpdateStatus downloading(std::string version, std::uint8_t progress) {
    return {.kind = Kind::Downloading, .version = std::move(version), .progress = progress};
  }
  static UpdateStatus ready(std::string version, std::string notes, bool beta) {
    return {.kind = Kind::Ready, .version = std::move(version), .notes = std::move(notes), .beta = beta};
  }
  static UpdateStatus installing(std::string version) {
    return {.kind = Kind::Installing, .version = std::move(version)};
  }
  static UpdateStatus error(std::string message) {
    return {.kind = Kind::Error, .message = std::move(message)};
  }

  // The version of a "ready" status, else nothing.
  std::optional<std::string> ready_version() const {
    if (kind != Kind::Ready) return std::nullopt;
    return version;
  }

  bool operator==(const UpdateStatus&) const = default;
};

// "idle", "checking", "up-to-date", "downloading", "ready", "installing",
// "error".
const char* status_name(UpdateStatus::Kind kind);

// {"status":"downloading","version":"0.7.0","progress":35} and the like.
void to_json(nlohmann::ordered_json& j, const UpdateStatus& status);

struct UpdateCheckInfo {
  // Unix seconds of the start of the last unthrottled check, if any.
  std::optional<std::uint64_t> last_check_at{};
  std::uint64_t interval_secs = kCheckIntervalSecs;
  bool beta = false;
  std::string current_version{};

  bool operator==(const UpdateCheckInfo&) const = default;
};

inline constexpr auto kUpdateCheckInfoFields = json_fields::record(
    "UpdateCheckInfo", json_fields::field("last_check_at", &UpdateCheckInfo::last_check_at),
    json_fields::field("interval_secs", &UpdateCheckInfo::interval_secs),
    json_fields::field("beta", &UpdateCheckInfo::beta),
    json_fields::field("current_version", &UpdateCheckInfo::current_version));

// {"last_check_at":...,"interval_secs":21600,"beta":...,"current_version":...}.
void to_json(nlohmann::ordered_json& j, const UpdateCheckInfo& info);

}  // namespace tindlewick::updater
