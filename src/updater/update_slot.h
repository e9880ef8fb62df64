#pragma once
// The updater's part of the shared state (AppState::update_slot): one mutex,
// the Guarded's, around every field. Hold it only to copy or store values,
// never across a network wait, an event or the settings mutex.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "updater/update_plugin.h"
#include "updater/update_status.h"

namespace tindlewick::updater {

// A verified archive waiting for an install: the update and its bytes.
using DownloadedUpdate = std::pair<UpdateRecord, std::string>;

struct UpdateSlot {
  UpdateStatus status{};
  // Held in memory only, from download to install or dismissal.
  std::optional<DownloadedUpdate> downloaded{};
  // When the last unthrottled check began (monotonic, the injected Clock).
  std::optional<std::chrono::steady_clock::time_point> last_check{};
  // The same moment in Unix seconds; none when the wall clock reads before 1970.
  std::optional<std::uint64_t> last_check_at{};
  bool check_in_flight = false;
};

}  // namespace tindlewick::updater
