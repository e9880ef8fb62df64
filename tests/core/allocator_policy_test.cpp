#include "core/allocator_policy.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace tindlewick {
namespace {

TEST(AllocatorPolicy, TheUsersOwnThresholdsStand) {
  struct Case {
    std::string_view tunables;
    bool mmap_variable, trim_variable, expected;
  };
  for (const Case& c : {Case{"", false, false, false}, Case{"glibc.malloc.arena_max=2", false, false, false},
                        Case{"glibc.malloc.mmap_threshold=65536", false, false, true},
                        Case{"glibc.pthread.rseq=0:glibc.malloc.trim_threshold=0", false, false, true},
                        Case{"", true, false, true}, Case{"", false, true, true}})
    EXPECT_EQ(user_tunes_allocator(c.tunables, c.mmap_variable, c.trim_variable), c.expected) << c.tunables;
}

// A recording's capture ring, made and freed by a thread of its own, again
// and again: none of it may stay behind in the thread's arena.
TEST(AllocatorPolicy, LargeBlocksFreedOnAnotherThreadGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#endif
  if (environment_tunes_allocator()) GTEST_SKIP() << "the environment sets the allocator's thresholds";
  ASSERT_TRUE(apply_allocator_policy());

  constexpr std::size_t kRing = 4 * 1024 * 1024;
  const std::size_t free_before = ::mallinfo2().fordblks;
  std::thread recorder([] {
    for (int round = 0; round < 4; ++round) {
      auto* ring = static_cast<unsigned char*>(std::malloc(kRing));
      ASSERT_NE(ring, nullptr);
      std::memset(ring, round, kRing);
      // Keeps the compiler from eliding the unused block.
      asm volatile("" : : "r"(ring) : "memory");
      std::free(ring);
    }
  });
  recorder.join();
  const struct mallinfo2 after = ::mallinfo2();
  EXPECT_LT(after.fordblks, free_before + kTrimThresholdBytes) << "bytes kept free in the arenas";
}

}  // namespace
}  // namespace tindlewick
