/*
 * Implements the real clock over the standard clocks, with elapsed-time helpers that work on any
 * Clock, fakes included. Both helpers use monotonic time, so a change of the system's date does
 * not disturb them.
 */
#include "core/clock.h"

#include <thread>

namespace tindlewick {
namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

std::uint64_t elapsed_ms(const Clock& clock, std::chrono::steady_clock::time_point since) {
  const auto elapsed = clock.now() - since;
  // A negative count would turn into a huge number in the unsigned cast below.
  if (elapsed.count() <= 0) return 0;
  // The cast truncates: 1.9 ms gives 1.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

double elapsed_ms_exact(const Clock& clock, std::chrono::steady_clock::time_point since) {
  // Not clamped: a `since` in the future gives a negative result.
  return std::chrono::duration<double, std::milli>(clock.now() - since).count();
}

}  // namespace tindlewick
