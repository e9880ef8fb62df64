#include "web_host/page_reloads.h"

namespace tindlewick::web_host {

bool PageReloads::allow(std::chrono::steady_clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kQuickReloadSpan) recent_.pop_front();
  if (recent_.size() >= static_cast<std::size_t>(kQuickReloads)) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace tindlewick::web_host
