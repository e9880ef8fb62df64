/*
 * Fills the caller's buffer from getrandom, looping because one call may deliver fewer bytes than
 * asked, and lets std::random_device supply whatever is left on failure.
 */
#include "core/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <random>

namespace tindlewick {

void fill_random_bytes(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const auto n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    // An interrupted call (EINTR) matches neither branch, so the loop asks again.
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::random_device device;
      for (; filled < out.size(); ++filled) out[filled] = static_cast<unsigned char>(device());
    }
  }
}

}  // namespace tindlewick
