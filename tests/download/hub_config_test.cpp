/*
 * Checks which origin configured_hub() gives for a value of the environment variable: a usable one
 * is taken without its trailing slashes, while an unset, empty or non-UTF-8 one gives way to
 * builtin_hub_origin(). A HubVariable must be in place before configured_hub() is called and stay
 * alive until the test ends.
 */
#include "download/hub_config.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/scoped_env.h"

namespace tindlewick::download {
namespace {

// Sets or clears the variable for one test and puts the old value back.
class HubVariable : public test_support::ScopedEnv {
 public:
  explicit HubVariable(const char* value) : ScopedEnv(kModelHubVariable, value) {}
};

struct OriginCase {
  const char* name;
  const char* variable;  // nullptr: unset
  std::string origin;    // empty: the built-in one
  // GoogleTest finds this by argument-dependent lookup and prints the case name in a failure
  // instead of the bytes of the struct.
  friend void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }
};

class HubOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(HubOriginTest, TakesTheOriginFromTheEnvironmentWhenUsable) {
  const auto& c = GetParam();
  HubVariable variable(c.variable);
  const HubConfig hub = configured_hub();
  EXPECT_EQ(hub.origin, c.origin.empty() ? std::string(builtin_hub_origin()) : c.origin);
  // The repository owners stay the configured ones.
  EXPECT_FALSE(hub.whisper_owner.empty());
  EXPECT_FALSE(hub.parakeet_owner.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HubOriginTest,
    ::testing::Values(OriginCase{"Unset", nullptr, ""}, OriginCase{"Empty", "", ""},
                      OriginCase{"Loopback", "http://127.0.0.1:4567", "http://127.0.0.1:4567"},
                      OriginCase{"TrailingSlashes", "https://hub.example//", "https://hub.example"},
                      OriginCase{"InvalidUtf8", "https://hub\xff.example", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HubOrigin, TheBuiltInOriginHasNoTrailingSlash) {
  // Clears a value set in the shell that runs the tests, which would otherwise replace the
  // built-in origin.
  HubVariable variable(nullptr);
  EXPECT_FALSE(builtin_hub_origin().empty());
  EXPECT_NE(configured_hub().origin.back(), '/');
}

}  // namespace
}  // namespace tindlewick::download
