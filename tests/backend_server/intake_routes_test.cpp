// POST /api/telemetry and POST /api/crashes: what arrives is stored.

#include "backend_fixture.h"

namespace tindlewick::backend_server::testing_support {
namespace {

using ::testing::SizeIs;

// Posts a telemetry step and a crash report to their routes through the fixture, then reads the
// rows straight from the backend's store. Comparing the stored row with what was sent shows both
// what is kept and how absent values are recorded. Every test checks that there is exactly one row
// before it looks at row 0.
class IntakeRoutes : public BackendTest {};

const json kStep{{"session_id", "18a-2f"}, {"app_version", "0.6.17"}, {"os_info", "linux x86_64 ()"},
                 {"step", "app_launch"},   {"status", "completed"},   {"details", "install_source=direct"}};

TEST_F(IntakeRoutes, ATelemetryStepIsStoredWithItsIdentityHeaders) {
  // The backend issues this token itself, so it can trace it to the test user; that is why user_id
  // is expected to be filled in below.
  const auto token = backend->issue_user_token();
  auto reply = post_json("/api/telemetry", kStep,
                         {{"X-Machine-Id", "machine-1"},
                          {"X-User-Token", token},
                          {"X-Install-Id", "install-1"},
                          {"X-Install-Id-Ephemeral", "1"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  auto rows = backend->store().telemetry();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].session_id, "18a-2f");
  EXPECT_EQ(rows[0].step, "app_launch");
  EXPECT_EQ(rows[0].details, "install_source=direct");
  EXPECT_EQ(rows[0].machine_id, "machine-1");
  EXPECT_EQ(rows[0].install_id, "install-1");
  EXPECT_TRUE(rows[0].install_id_ephemeral);
  EXPECT_TRUE(rows[0].user_token_sent);
  EXPECT_EQ(rows[0].user_id, backend->test_user().id);
}

TEST_F(IntakeRoutes, ATelemetryStepWithoutIdentityOrDetailsIsStoredAsSuch) {
  json step = kStep;
  step["details"] = nullptr;
  // A token the backend did not issue does not fail the step. The row notes that a token was sent
  // but has no user_id, so the two columns must be read separately.
  auto reply = post_json("/api/telemetry", step, {{"X-User-Token", "twu_unknown"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  ASSERT_TRUE(backend->wait_for_answered("/api/telemetry", 1, std::chrono::seconds(5)));
  auto rows = backend->store().telemetry();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_EQ(rows[0].details, std::nullopt);
  EXPECT_EQ(rows[0].machine_id, std::nullopt);
  EXPECT_FALSE(rows[0].install_id_ephemeral);
  EXPECT_TRUE(rows[0].user_token_sent);
  EXPECT_EQ(rows[0].user_id, std::nullopt);
}

TEST_F(IntakeRoutes, ACrashReportIsStoredWithItsNullableMembers) {
  // The null gpu_backend must come back as an empty optional, while gpu_enabled set to false must
  // stay a plain false. The member context_json is a string that happens to hold JSON, and it is
  // compared character for character.
  const json report{{"app_version", "0.6.17"},  {"os_info", "linux x86_64 ()"},
                    {"gpu_enabled", false},     {"gpu_backend", nullptr},
                    {"error_type", "panic"},    {"error_message", "boom at main.cpp:10:5"},
                    {"stack_trace", "#0 main"}, {"context_json", R"({"use_gpu":false})"}};
  auto reply = post_json("/api/crashes", report);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  auto rows = backend->store().crashes();
  ASSERT_THAT(rows, SizeIs(1));
  EXPECT_FALSE(rows[0].gpu_enabled);
  EXPECT_EQ(rows[0].gpu_backend, std::nullopt);
  EXPECT_EQ(rows[0].error_type, "panic");
  EXPECT_EQ(rows[0].error_message, "boom at main.cpp:10:5");
  EXPECT_EQ(rows[0].stack_trace, "#0 main");
  EXPECT_EQ(rows[0].context_json, R"({"use_gpu":false})");
  EXPECT_FALSE(rows[0].user_token_sent);
}

}  // namespace
}  // namespace tindlewick::backend_server::testing_support
