// When a page whose web process ended is loaded again: always when the ends
// are spread out, at most three times within a minute when they come at
// once, and again once the minute since the earliest of them has passed.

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

}  // namespace
}  // namespace tindlewick::web_host
