/*
 * Fixes glibc's two malloc thresholds unless the user has tuned either one. The decision takes
 * plain values, apart from the reading of the environment, so it can be tried without changing the
 * process.
 */
#include "core/allocator_policy.h"

#include <malloc.h>

#include <cstdlib>

namespace tindlewick {

bool user_tunes_allocator(std::string_view tunables, bool mmap_variable_set, bool trim_variable_set) {
  // A substring match is enough: naming the tunable counts, whatever value it is given.
  return mmap_variable_set || trim_variable_set ||
         tunables.find("glibc.malloc.mmap_threshold") != std::string_view::npos ||
         tunables.find("glibc.malloc.trim_threshold") != std::string_view::npos;
}

bool environment_tunes_allocator() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return user_tunes_allocator(tunables != nullptr ? tunables : "",
                              std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr,
                              std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr);
}

bool apply_allocator_policy() {
  if (environment_tunes_allocator()) return false;
  // Setting either one also stops glibc from moving both.
  const bool mmap_set = ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThresholdBytes)) == 1;
  const bool trim_set = ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimThresholdBytes)) == 1;
  // Both calls are made even if the first fails, so false can also mean that one threshold was
  // set.
  return mmap_set && trim_set;
}

}  // namespace tindlewick
