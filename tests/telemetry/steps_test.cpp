/*
 * Checks how a Steps object fills in each report before handing it to its reporter, with a fake
 * clock and a reporter that records. Session ids come from the clock and the process id at the
 * moment of the call. The identity comes from the shared state, from a callable, or from nowhere,
 * and an identity passed to log takes the place of all of these.
 */
#include "telemetry/steps.h"

#include <gtest/gtest.h>

#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/recording_step_reporter.h"
#include "telemetry/identity.h"

namespace tindlewick::telemetry {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

TEST(Steps, SessionIdsAreTheClocksWallTimeNowAndTheProcessId) {
  test_support::RecordingStepReporter reporter;
  test_support::FakeClock clock;
  clock.set_wall(system_clock::time_point(nanoseconds(0x17a2b3c4d5e6f708LL)));
  const Steps steps{reporter, clock, 0x1f2e};
  EXPECT_EQ(steps.new_session_id(), "17a2b3c4d5e6f708-1f2e");
  // Advancing the fake clock by 0x10 ns turns the ending f708 into f718, which shows that the id
  // is computed anew at each call and not kept from construction.
  clock.advance(nanoseconds(0x10));
  EXPECT_EQ(steps.new_session_id(), "17a2b3c4d5e6f718-1f2e");
  // A copy with another identity keeps the clock and the process id.
  EXPECT_EQ(steps.with_identity([] { return TelemetryIdentity{}; }).new_session_id(),
            "17a2b3c4d5e6f718-1f2e");
  EXPECT_EQ(Steps(reporter, clock, 7).new_session_id(), "17a2b3c4d5e6f718-7");
}

// Each report carries the state's identity as it is when the step is logged,
// unless the caller passes the identity its run started with.
TEST(Steps, TheIdentityIsTakenFromTheStateAtEachReport) {
  test_support::RecordingStepReporter reporter;
  test_support::FakeClock clock;
  state::AppState state;
  // Built while the state is still empty; the second report below sees fields set later, so Steps
  // must refer to the state and not copy its identity here.
  const Steps steps{reporter, clock, 1, state};

  steps.log("s-1", "before_sign_in", "completed", std::nullopt);
  // Taken before the fields are set, so it stays empty. The third report passes it on and must
  // come out without a token although the state has one by then.
  const TelemetryIdentity at_start = steps.identity();
  state.machine_id.set("machine");
  state.user_token.set("token");
  state.install_id.set("install");
  state.install_id_ephemeral = true;
  steps.log("s-1", "after_sign_in", "failed", "why");
  steps.log("s-2", "run_step", "completed", "kept", at_start);

  const auto reported = reporter.steps();
  // Guards the loop, which uses the report's index to read the three expected rows.
  ASSERT_EQ(reported.size(), 3u);
  struct Expected {
    const char* session;
    const char* step;
    const char* status;
    std::optional<std::string> details;
    std::optional<std::string> token;
    bool ephemeral;
  };
  const Expected expected[] = {
      {"s-1", "before_sign_in", "completed", std::nullopt, std::nullopt, false},
      {"s-1", "after_sign_in", "failed", "why", "token", true},
      {"s-2", "run_step", "completed", "kept", std::nullopt, false},
  };
  for (std::size_t i = 0; i < reported.size(); ++i) {
    SCOPED_TRACE(expected[i].step);
    EXPECT_EQ(reported[i].session_id, expected[i].session);
    EXPECT_EQ(reported[i].step, expected[i].step);
    EXPECT_EQ(reported[i].status, expected[i].status);
    EXPECT_EQ(reported[i].details, expected[i].details);
    EXPECT_EQ(reported[i].identity.user_token, expected[i].token);
    EXPECT_EQ(reported[i].identity.install_id_ephemeral, expected[i].ephemeral);
  }
  EXPECT_EQ(reported[1].identity.machine_id, "machine");
  EXPECT_EQ(reported[1].identity.install_id, "install");
  // The first report was logged before the state was filled, and setting the fields afterwards
  // must not change what it recorded.
  EXPECT_FALSE(reported[0].identity.machine_id.has_value());
}

TEST(Steps, AnIdentitySourceIsAskedAtEachReportAndNoneReportsTheEmptyIdentity) {
  test_support::RecordingStepReporter reporter;
  test_support::FakeClock clock;
  int reads = 0;
  const Steps counted{reporter, clock, 1, [&reads] {
                        ++reads;
                        return TelemetryIdentity{"m", "t", "i", false};
                      }};
  counted.log("s", "a", "completed", std::nullopt);
  counted.log("s", "b", "completed", std::nullopt);
  // Two reports, two reads: the identity is not cached between calls.
  EXPECT_EQ(reads, 2);
  // An identity passed in is reported as is, without asking the source.
  counted.log("s", "c", "completed", std::nullopt, TelemetryIdentity{});
  EXPECT_EQ(reads, 2);

  // Without a state or a callable, reporting still works and carries an identity with no ids.
  const Steps anonymous{reporter, clock, 1};
  anonymous.log("s", "d", "completed", std::nullopt);

  const auto reported = reporter.steps();
  ASSERT_EQ(reported.size(), 4u);
  EXPECT_EQ(reported[1].identity.user_token, "t");
  EXPECT_FALSE(reported[2].identity.user_token.has_value());
  EXPECT_FALSE(reported[3].identity.machine_id || reported[3].identity.user_token ||
               reported[3].identity.install_id);
}

}  // namespace
}  // namespace tindlewick::telemetry
