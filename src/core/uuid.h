#pragma once
// Random identifiers: the install id, temporary file names.

#include <string>

namespace tindlewick {

// A new random version-4 UUID (RFC 4122 variant), hyphenated, lower case,
// e.g. "3f2b8c1e-5a4d-4e6f-9b0a-1c2d3e4f5a6b". Randomness from the kernel
// (random_bytes.h). Any thread.
std::string new_uuid_v4();

}  // namespace tindlewick
