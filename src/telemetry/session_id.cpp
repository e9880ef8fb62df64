/*
 * Turns a time and a process id, both given by the caller, into a session id.
 */
#include <fmt/format.h>

#include "telemetry/telemetry.h"

namespace tindlewick::telemetry {

std::string make_session_id(std::chrono::system_clock::time_point now, unsigned long pid) {
  const auto since_epoch = now.time_since_epoch();
  // A negative count would wrap to a huge number in the cast, so it becomes 0: pid 255 then gives
  // "0-ff".
  const auto nanos = since_epoch.count() < 0
                         ? 0ULL
                         : static_cast<unsigned long long>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  return fmt::format("{:x}-{:x}", nanos, pid);
}

}  // namespace tindlewick::telemetry
