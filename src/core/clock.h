#pragma once
// The source of time for everything that waits or stamps. Production code takes
// a Clock& (usually from its caller) so tests can substitute a fake that moves
// time forward without sleeping. Implementations are thread-safe.

#include <chrono>
#include <cstdint>

namespace tindlewick {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time, for intervals and deadlines.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Wall-clock time, for timestamps written to files or payloads.
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // Blocks the calling thread for `duration` (a fake returns at once after
  // advancing its time).
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The real clock; one instance for the whole process.
Clock& system_clock();

// Whole milliseconds from `since` to now on `clock` (0 when `since` is not
// in the past), for recorded timings.
std::uint64_t elapsed_ms(const Clock& clock, std::chrono::steady_clock::time_point since);
// The same with its fraction, for timing log lines.
double elapsed_ms_exact(const Clock& clock, std::chrono::steady_clock::time_point since);

}  // namespace tindlewick
