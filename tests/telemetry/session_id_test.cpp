#include <gtest/gtest.h>

#include "telemetry/telemetry.h"

namespace tindlewick::telemetry {
namespace {

TEST(SessionId, HexNanosecondsAndPidWithoutLeadingZeros) {
  using namespace std::chrono;
  const struct {
    system_clock::time_point now;
    unsigned long pid;
    const char* expected;
  } cases[] = {
      {system_clock::time_point(nanoseconds(0x17a2b3c4d5e6f708LL)), 0x1f2e, "17a2b3c4d5e6f708-1f2e"},
      {system_clock::time_point(nanoseconds(255)), 10, "ff-a"},
      {system_clock::time_point(-seconds(5)), 1, "0-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_session_id(c.now, c.pid), c.expected);
}

}  // namespace
}  // namespace tindlewick::telemetry
