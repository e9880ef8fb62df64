#include "core/app_paths.h"

#include <gtest/gtest.h>

namespace tindlewick {
namespace {

TEST(AppDataDir, FollowsXdgDataHomeThenHome) {
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;  // nullptr: the error
  } cases[] = {
      {"/data", "/home/u", "/data/com.tindlewick.app"},
      {nullptr, "/home/u", "/home/u/.local/share/com.tindlewick.app"},
      {"", "/home/u", "/home/u/.local/share/com.tindlewick.app"},
      {"relative/dir", "/home/u", "/home/u/.local/share/com.tindlewick.app"},
      {nullptr, nullptr, nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto dir = app_data_dir_from(c.xdg, c.home);
    if (c.expected == nullptr) {
      ASSERT_FALSE(dir.has_value());
      EXPECT_EQ(dir.error().to_string(), "IO error: Could not find local app data directory");
    } else {
      ASSERT_TRUE(dir.has_value()) << dir.error().to_string();
      EXPECT_EQ(dir->string(), c.expected);
    }
  }
}

}  // namespace
}  // namespace tindlewick
