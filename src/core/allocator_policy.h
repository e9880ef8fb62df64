#pragma once
// How the C library's allocator gives memory back. Called once, first thing
// in the program, before any thread starts.
//
// By default glibc raises its mmap threshold to the size of each large block
// freed, so the next block of that size comes from the freeing thread's
// arena, and an arena keeps up to twice that threshold free at its top. Every
// recording's capture ring (4 MiB) then stayed resident in the arena of
// whichever thread started it, one more arena's worth each time a new thread
// did: tens of MB over a day. With fixed thresholds a large block is mapped
// on its own and unmapped when freed, and an arena trims what it holds free.

#include <cstddef>
#include <string_view>

namespace tindlewick {

// Blocks of this size and larger get their own mapping.
inline constexpr std::size_t kMmapThresholdBytes = 256 * 1024;
// Free memory past this at the top of an arena goes back to the system.
inline constexpr std::size_t kTrimThresholdBytes = 1024 * 1024;

// Whether the user set the allocator's thresholds themselves (glibc's
// tunables or its older MALLOC_*_ variables): their choice stands.
bool user_tunes_allocator(std::string_view tunables, bool mmap_variable_set, bool trim_variable_set);
// The same, read from this process's environment.
bool environment_tunes_allocator();

// Fixes both thresholds unless the environment tunes them; returns whether it did.
bool apply_allocator_policy();

}  // namespace tindlewick
