// The two trust commands answer a JSON boolean from the trust check and
// never fail.

#include "native/accessibility.h"

#include <gtest/gtest.h>

#include "support/fake_accessibility.h"

namespace tindlewick::native {
namespace {

TEST(AccessibilityCommands, AnswerTheCheckAndThePromptAsBooleans) {
  test_support::FakeAccessibility trust(false);
  const auto commands = accessibility_commands(trust);
  const auto* check = ipc::find_command(commands, "check_accessibility_permission");
  const auto* request = ipc::find_command(commands, "request_accessibility_permission");
  ASSERT_NE(check, nullptr);
  ASSERT_NE(request, nullptr);

  EXPECT_EQ(check->invoke(nlohmann::json::object()).value(), false);
  trust.set_trusted(true);
  EXPECT_EQ(check->invoke(nlohmann::json::object()).value(), true);
  EXPECT_EQ(request->invoke(nlohmann::json::object()).value(), true);
  EXPECT_EQ(trust.checks(), 2);
  EXPECT_EQ(trust.prompts(), 1);
}

}  // namespace
}  // namespace tindlewick::native
