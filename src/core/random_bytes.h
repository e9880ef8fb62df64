#pragma once
// Random bytes for identifiers and nonces, from the kernel's generator
// (getrandom): no library to set up for a handful of bytes. Any thread.

#include <span>

namespace tindlewick {

// Fills `out`. Blocks only until the kernel's pool is first initialised
// after boot; where getrandom is missing, std::random_device fills it.
void fill_random_bytes(std::span<unsigned char> out);

}  // namespace tindlewick
