// When a page whose web process ended is loaded again: always when the ends
// are spread out, at most three times within a minute when they come at
// once, and again once the minute since the earliest of them has passed: a
// page left without one is loaded again from then on.

#include "web_host/page_reloads.h"

#include <gtest/gtest.h>

#include <vector>

namespace tindlewick::web_host {
namespace {

using namespace std::chrono_literals;

TEST(PageReloads, AtMostThreeWithinAMinute) {
  struct Case {
    const char* name;
    // When each end of the process comes, from the first.
    std::vector<std::chrono::milliseconds> ends;
    std::vector<bool> reloaded;
  };
  const Case cases[] = {
      {"a process that dies again at once",
       {0ms, 50ms, 100ms, 150ms, 200ms},
       {true, true, true, false, false}},
      {"ends an hour apart", {0ms, 3600s, 7200s, 10800s, 14400s}, {true, true, true, true, true}},
      {"the minute since the first has passed",
       {0ms, 1s, 2s, 59s, 60s, 61s, 62s},
       {true, true, true, false, true, true, true}},
      {"refused ends do not count", {0ms, 1s, 2s, 3s, 4s, 60s}, {true, true, true, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageReloads reloads;
    const std::chrono::steady_clock::time_point start{1000h};
    std::vector<bool> reloaded;
    for (const auto end : c.ends) reloaded.push_back(reloads.allow(start + end));
    EXPECT_EQ(reloaded, c.reloaded);
  }
}

TEST(PageReloads, APageLeftWithoutOneMayBeLoadedAgainOnceTheMinuteSinceTheEarliestCountedHasPassed) {
  struct Case {
    const char* name;
    // When each end of the process comes, from the first.
    std::vector<std::chrono::milliseconds> ends;
    // From when a reload is allowed after the last end.
    std::chrono::milliseconds allowed_from;
  };
  const Case cases[] = {
      {"two quick ends: the next reload may come at once", {0ms, 1s}, 1s},
      {"three quick ends: the next one waits for the minute", {0ms, 1s, 2s}, 60s},
      {"four quick ends", {0ms, 1s, 2s, 3s}, 60s},
      {"five ends within a quarter second", {0ms, 50ms, 100ms, 150ms, 200ms}, 60s},
      {"four ends spread over most of a minute", {0ms, 30s, 40s, 50s}, 60s},
      {"the earliest counted is the one left in the span", {0ms, 1s, 2s, 61s, 62s, 63s, 64s}, 121s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageReloads reloads;
    const std::chrono::steady_clock::time_point start{1000h};
    for (const auto end : c.ends) (void)reloads.allow(start + end);
    const auto last = start + c.ends.back();
    EXPECT_EQ(reloads.allowed_from(last) - start, c.allowed_from);
    // Asking changes nothing, and the answer is the first moment allowed.
    EXPECT_EQ(reloads.allowed_from(last) - start, c.allowed_from);
    if (start + c.allowed_from > last) {
      PageReloads early = reloads;
      EXPECT_FALSE(early.allow(start + c.allowed_from - 1ms));
    }
    EXPECT_TRUE(reloads.allow(start + c.allowed_from));
  }
}

}  // namespace
}  // namespace tindlewick::web_host
