/*
 * A sliding window over past reloads: allow drops expired entries and records each reload it
 * grants, while allowed_from only reads the same queue.
 */
#include "web_host/page_reloads.h"

#include <algorithm>

namespace tindlewick::web_host {

bool PageReloads::allow(std::chrono::steady_clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kQuickReloadSpan) recent_.pop_front();
  if (recent_.size() >= static_cast<std::size_t>(kQuickReloads)) return false;
  recent_.push_back(now);
  return true;
}

std::chrono::steady_clock::time_point PageReloads::allowed_from(
    std::chrono::steady_clock::time_point now) const {
  const auto counted =
      std::find_if(recent_.begin(), recent_.end(), [&](auto at) { return now - at < kQuickReloadSpan; });
  // With reloads at 0, 10 and 20 s and now at 30, the answer is 60.
  if (recent_.end() - counted < kQuickReloads) return now;
  return *counted + kQuickReloadSpan;
}

}  // namespace tindlewick::web_host
