/*
 * Checks that defaults the program sets for itself fill only unset variables and are left out of
 * the environment built for child processes.
 */
#include "core/own_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tindlewick {
namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;

TEST(OwnEnvironment, DefaultsFillOnlyUnsetVariablesAndStayOutOfChildren) {
  ::unsetenv("TW_TEST_OWN_DEFAULT");
  ::setenv("TW_TEST_USER_CHOICE", "mine", 1);

  set_own_environment_default("TW_TEST_OWN_DEFAULT", "ours");
  set_own_environment_default("TW_TEST_USER_CHOICE", "ours");
  // The variable is set by now, so "ours" stays and its name is still listed once.
  set_own_environment_default("TW_TEST_OWN_DEFAULT", "again");

  EXPECT_STREQ(std::getenv("TW_TEST_OWN_DEFAULT"), "ours");
  EXPECT_STREQ(std::getenv("TW_TEST_USER_CHOICE"), "mine");
  EXPECT_EQ(own_environment_names(), std::vector<std::string>{"TW_TEST_OWN_DEFAULT"});
  const auto children = environment_for_children();
  EXPECT_THAT(children, Contains("TW_TEST_USER_CHOICE=mine"));
  EXPECT_THAT(children, Not(Contains(StartsWith("TW_TEST_OWN_DEFAULT="))));
  // Inherited variables pass through; this needs PATH set where the test runs.
  EXPECT_THAT(children, Contains(StartsWith("PATH=")));
}

}  // namespace
}  // namespace tindlewick
