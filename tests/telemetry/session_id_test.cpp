/*
 * Checks the text form of a session id for given times and process ids, and that both identity
 * snapshot functions copy the shared state in the same way.
 */
#include <gtest/gtest.h>

#include "state/app_state.h"
#include "telemetry/identity.h"
#include "telemetry/telemetry.h"

namespace tindlewick::telemetry {
namespace {

TEST(SessionId, HexNanosecondsAndPidWithoutLeadingZeros) {
  using namespace std::chrono;
  // 255 ns is 0xff and process id 10 is 0xa, so that row gives "ff-a" without padding; a time five
  // seconds before the epoch counts as zero and gives "0-1".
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

TEST(Identity, SnapshotsCopyEachFieldOfTheSharedState) {
  state::AppState state;
  // Both functions run through the same checks, first on an untouched state, where the ids are
  // unset and the flag is false.
  for (auto snapshot : {identity_snapshot, identity_snapshot_nested}) {
    const TelemetryIdentity empty = snapshot(state);
    EXPECT_FALSE(empty.machine_id || empty.user_token || empty.install_id || empty.install_id_ephemeral);
  }

  state.machine_id.set("machine");
  state.user_token.set("token");
  state.install_id.set("install");
  state.install_id_ephemeral = true;
  for (auto snapshot : {identity_snapshot, identity_snapshot_nested}) {
    const TelemetryIdentity identity = snapshot(state);
    EXPECT_EQ(identity.machine_id, "machine");
    EXPECT_EQ(identity.user_token, "token");
    EXPECT_EQ(identity.install_id, "install");
    EXPECT_TRUE(identity.install_id_ephemeral);
  }
}

}  // namespace
}  // namespace tindlewick::telemetry
