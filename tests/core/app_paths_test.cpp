/*
 * Checks how the app's data folder is chosen, first on plain strings through app_data_dir_from and
 * then on the real environment through app_data_dir. An absolute XDG_DATA_HOME wins, and HOME with
 * .local/share comes next. Just app_data_dir goes on to the password database when HOME gives
 * nothing; the string version reports an error there.
 */
#include "core/app_paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace tindlewick {
namespace {

TEST(AppDataDir, FollowsXdgDataHomeThenHome) {
  // An empty or relative XDG value is treated as if it were not set. Taken as it stands,
  // "relative/dir" would make the folder depend on the working directory.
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

using test_support::ScopedEnv;

// Services started without a login environment (systemd units, cron, some
// launchers) have no HOME, yet the user's home folder is known.
TEST(AppDataDir, WithoutHomeTheHomeFolderComesFromThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
    GTEST_SKIP() << "this user has no home folder in the password database";
  // Copied into a string at once, because getpwuid returns storage that a later lookup may
  // overwrite.
  const std::string expected = std::string(entry->pw_dir) + "/.local/share/com.tindlewick.app";

  // The cast gives both elements the type const char*; with a bare nullptr the type of the list
  // could not be deduced.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(home == nullptr ? "HOME unset" : "HOME empty");
    ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv no_home("HOME", home);
    const auto dir = app_data_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error().to_string();
    EXPECT_EQ(dir->string(), expected);
  }
  ScopedEnv xdg("XDG_DATA_HOME", "/data");
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(app_data_dir().value().string(), "/data/com.tindlewick.app") << "XDG_DATA_HOME still comes first";
}

}  // namespace
}  // namespace tindlewick
