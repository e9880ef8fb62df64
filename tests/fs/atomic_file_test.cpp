#include "fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace tindlewick::fs {
namespace {

namespace stdfs = std::filesystem;
using test_support::read_all;
using test_support::TempDir;
using test_support::write_plain;

mode_t mode_of(const stdfs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(AtomicFile, TemporaryFileIsTheSiblingWithTmpAppended) {
  EXPECT_EQ(temp_path_for("/d/settings.json"), stdfs::path("/d/settings.json.tmp"));
  EXPECT_EQ(temp_path_for("/d/install_id"), stdfs::path("/d/install_id.tmp"));
}

TEST(AtomicFile, ReplacesTheTargetWithExactBytesAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "settings.json";
  write_plain(target, "old content that is longer than the new one");
  // A stale temporary file from a crash, readable by everyone.
  write_plain(temp_path_for(target), "stale");
  ::chmod(temp_path_for(target).c_str(), 0666);

  const std::string contents("{\n  \"k\": \"\xC3\xA9\"\n}\0tail", 19);
  ASSERT_TRUE(write_file_atomically(target, contents).has_value());

  EXPECT_EQ(read_all(target), contents);
  EXPECT_FALSE(stdfs::exists(temp_path_for(target)));
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(AtomicFile, HonoursTheRequestedMode) {
  TempDir dir;
  const auto target = dir / "shared";
  ASSERT_TRUE(write_file_atomically(target, "x", {.mode = 0644}).has_value());
  EXPECT_EQ(mode_of(target), 0644u);
}

// Each case damages the folder so that one step fails, without permission bits
// (the suite may run as root, which ignores them).
TEST(AtomicFile, FailsAtTheRightStepAndLeavesTheTargetAlone) {
  struct Case {
    const char* name;
    void (*arrange)(const stdfs::path& dir);
    const char* target;  // relative to the folder
    AtomicWriteStep step;
    bool temp_left;  // a directory at the temporary name stays where it was
  };
  const Case cases[] = {
      {"missing folder", [](const stdfs::path&) {}, "absent/settings.json", AtomicWriteStep::WriteTemp,
       false},
      {"file in place of the folder", [](const stdfs::path& d) { write_plain(d / "folder", "f"); },
       "folder/settings.json", AtomicWriteStep::WriteTemp, false},
      {"directory at the temporary name",
       [](const stdfs::path& d) {
         write_plain(d / "settings.json", "kept");
         stdfs::create_directory(d / "settings.json.tmp");
       },
       "settings.json", AtomicWriteStep::WriteTemp, true},
      {"non-empty directory at the target",
       [](const stdfs::path& d) { stdfs::create_directories(d / "settings.json" / "inner"); },
       "settings.json", AtomicWriteStep::Rename, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.arrange(dir.path());
    const auto target = dir.path() / c.target;
    const bool target_was_there = stdfs::exists(target);
    const std::string before = stdfs::is_regular_file(target) ? read_all(target) : "";

    const auto result = write_file_atomically(target, "new");

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().step, c.step);
    EXPECT_EQ(result.error().error.kind(), TindlewickError::Kind::Io);
    EXPECT_NE(result.error().error.os_error(), 0);
    EXPECT_EQ(stdfs::exists(target), target_was_there);
    if (stdfs::is_regular_file(target)) {
      EXPECT_EQ(read_all(target), before);
    }
    EXPECT_EQ(stdfs::exists(temp_path_for(target)), c.temp_left);
  }
}

}  // namespace
}  // namespace tindlewick::fs
