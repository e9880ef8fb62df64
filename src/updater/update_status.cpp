/*
 * Turns the updater's status and check info into the JSON the rest of the program reads. A status
 * writes its name first and then only the fields its kind uses, so stale or default members never
 * appear.
 */
#include "updater/update_status.h"

#include "core/json_fields.h"

namespace tindlewick::updater {

const char* status_name(UpdateStatus::Kind kind) {
  switch (kind) {
    case UpdateStatus::Kind::Idle:
      return "idle";
    case UpdateStatus::Kind::Checking:
      return "checking";
    case UpdateStatus::Kind::UpToDate:
      return "up-to-date";
    case UpdateStatus::Kind::Downloading:
      return "downloading";
    case UpdateStatus::Kind::Ready:
      return "ready";
    case UpdateStatus::Kind::Installing:
      return "installing";
    case UpdateStatus::Kind::Error:
      return "error";
  }
  // Reached only for a value outside the enumerators, so the result is still a valid string.
  return "idle";
}

void to_json(nlohmann::ordered_json& j, const UpdateStatus& status) {
  // Discards whatever `j` held; the ordered object then keeps the insertion order.
  j = nlohmann::ordered_json::object();
  j["status"] = status_name(status.kind);
  switch (status.kind) {
    case UpdateStatus::Kind::Downloading:
      j["version"] = status.version;
      j["progress"] = status.progress;
      break;
    case UpdateStatus::Kind::Ready:
      j["version"] = status.version;
      j["notes"] = status.notes;
      j["beta"] = status.beta;
      break;
    case UpdateStatus::Kind::Installing:
      j["version"] = status.version;
      break;
    case UpdateStatus::Kind::Error:
      j["message"] = status.message;
      break;
    // Idle, Checking and UpToDate carry nothing beyond their name.
    default:
      break;
  }
}

void to_json(nlohmann::ordered_json& j, const UpdateCheckInfo& info) {
  j = json_fields::write(info, kUpdateCheckInfoFields);
}

}  // namespace tindlewick::updater
