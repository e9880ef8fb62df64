#include "install_id/install_id.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "fs/atomic_file.h"
#include "support/faulty_env.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace tindlewick::install_id {
namespace {

namespace stdfs = std::filesystem;
using test_support::read_all;
using test_support::TempDir;
using test_support::write_plain;

bool is_lower_hyphenated_v4(const std::string& id) {
  if (id.size() != 36 || !is_uuid_text(id)) return false;
  for (char c : id)
    if (c >= 'A' && c <= 'F') return false;
  return id[14] == '4' && (id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
}

TEST(UuidText, AcceptsTheFourFormsInEitherCaseAndNothingElse) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"67e5504410b1426f9247bb680e5fe0c8", true},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      // Any version: a time-based (version 1) identifier.
      {"c232ab00-9414-11ec-b3c8-9f6bdeced846", true},
      {"", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0c8a", false},
      {"67e55044_10b1_426f_9247_bb680e5fe0c8", false},
      {"67e55044-10b1-426f-9247-bb680e5fe0cg", false},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"(67e55044-10b1-426f-9247-bb680e5fe0c8)", false},
      {"uri:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", false},
      {"67e5504410b1426f9247bb680e5fe0c", false},
      {"67e55044-10b1426f-9247-bb680e5fe0c8-", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_uuid_text(c.text), c.accepted) << c.text;
}

class InstallIdFile : public ::testing::Test {
 protected:
  TempDir root;
  stdfs::path data_dir = root / "data" / "com.tindlewick.app";
  stdfs::path file = data_dir / "install_id";
};

TEST_F(InstallIdFile, FirstStartWritesAnIdentifierThatLaterStartsReturn) {
  const InstallId first = get_or_create_in(data_dir);

  EXPECT_FALSE(first.ephemeral);
  EXPECT_TRUE(is_lower_hyphenated_v4(first.id)) << first.id;
  EXPECT_EQ(read_all(file), first.id);  // no line break after it
  EXPECT_FALSE(stdfs::exists(fs::temp_path_for(file)));
  EXPECT_EQ(get_or_create_in(data_dir), first);
}

TEST_F(InstallIdFile, ReturnsAStoredIdentifierTrimmedAndInItsOwnFormWithoutRewriting) {
  const struct {
    const char* content;
    const char* expected;
  } cases[] = {
      {"67e55044-10b1-426f-9247-bb680e5fe0c8\n", "67e55044-10b1-426f-9247-bb680e5fe0c8"},
      {"  67e55044-10b1-426f-9247-bb680e5fe0c8 \t\r\n", "67e55044-10b1-426f-9247-bb680e5fe0c8"},
      // No-break space and ideographic space are Unicode white space.
      {"\xC2\xA0"
       "67e55044-10b1-426f-9247-bb680e5fe0c8\xE3\x80\x80",
       "67e55044-10b1-426f-9247-bb680e5fe0c8"},
      {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67E55044-10B1-426F-9247-BB680E5FE0C8"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", "{67e55044-10b1-426f-9247-bb680e5fe0c8}"},
      {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"},
      {"67e5504410b1426f9247bb680e5fe0c8\n", "67e5504410b1426f9247bb680e5fe0c8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    stdfs::create_directories(data_dir);
    write_plain(file, c.content);

    EXPECT_EQ(get_or_create_in(data_dir), (InstallId{c.expected, false}));
    EXPECT_EQ(read_all(file), c.content);
  }
}

TEST_F(InstallIdFile, ReplacesContentThatIsNotAnIdentifier) {
  const char* cases[] = {"", "not an id", "67e55044-10b1-426f-9247", "\xFF\xFE garbage",
                         "67e55044-10b1-426f-9247-bb680e5fe0c8 extra"};
  for (const char* content : cases) {
    SCOPED_TRACE(content);
    stdfs::create_directories(data_dir);
    write_plain(file, content);

    const InstallId result = get_or_create_in(data_dir);

    EXPECT_FALSE(result.ephemeral);
    EXPECT_TRUE(is_lower_hyphenated_v4(result.id)) << result.id;
    EXPECT_EQ(read_all(file), result.id);
  }
}

// Failures are provoked by what stands in the way, not by permission bits, so
// the cases hold when the suite runs as root.
TEST_F(InstallIdFile, FallsBackToAnEphemeralIdentifierWhenItCannotBeKept) {
  struct Case {
    const char* name;
    void (*arrange)(const stdfs::path& data_dir);
  };
  const Case cases[] = {
      {"a file in place of the data folder",
       [](const stdfs::path& d) {
         stdfs::create_directories(d.parent_path());
         write_plain(d, "not a folder");
       }},
      {"a directory at the temporary name",
       [](const stdfs::path& d) { stdfs::create_directories(d / "install_id.tmp"); }},
      {"a non-empty directory at the file's name",
       [](const stdfs::path& d) { stdfs::create_directories(d / "install_id" / "inner"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    const stdfs::path dir = fresh / "com.tindlewick.app";
    c.arrange(dir);

    const InstallId result = get_or_create_in(dir);

    EXPECT_TRUE(result.ephemeral);
    EXPECT_TRUE(is_lower_hyphenated_v4(result.id)) << result.id;
    if (stdfs::is_directory(dir) && !stdfs::is_directory(dir / "install_id.tmp")) {
      EXPECT_FALSE(stdfs::exists(dir / "install_id.tmp"));
    }
  }
}

// On a file system that takes writes but not chmod (a vfat stick mounted for
// another owner gives every file 0755) the identifier is still kept.
TEST_F(InstallIdFile, IsKeptOnAFileSystemThatRefusesChmod) {
  test_support::FaultyEnv files;
  files.fix_permissions(0755);
  const InstallId first = get_or_create_in(data_dir, files);
  EXPECT_FALSE(first.ephemeral);
  EXPECT_EQ(get_or_create_in(data_dir, files), first);
  EXPECT_EQ(read_all(file), first.id);
}

// A full disk or a failing device while replacing a damaged file: the run
// gets an ephemeral identifier, and the file is neither truncated nor joined
// by a temporary file.
TEST_F(InstallIdFile, AFailingDiskLeavesTheFileAsItWasAndRunsEphemeral) {
  using Step = test_support::FaultyEnv::Step;
  stdfs::create_directories(data_dir);
  for (const auto& [step, error] : {std::pair{Step::CreateFolders, EIO}, std::pair{Step::Write, ENOSPC},
                                    std::pair{Step::Sync, EIO}, std::pair{Step::Rename, EIO}}) {
    write_plain(file, "damaged");
    test_support::FaultyEnv files;
    files.fail(step, error);
    const InstallId run = get_or_create_in(data_dir, files);
    EXPECT_TRUE(run.ephemeral);
    EXPECT_EQ(read_all(file), "damaged");
    EXPECT_FALSE(stdfs::exists(data_dir / "install_id.tmp"));
  }
}

TEST_F(InstallIdFile, NoDataFolderGivesAFreshEphemeralIdentifierEachTime) {
  const Result<stdfs::path> none =
      std::unexpected(TindlewickError::io("Could not find local app data directory"));
  const InstallId a = get_or_create_in(none);
  const InstallId b = get_or_create_in(none);
  EXPECT_TRUE(a.ephemeral);
  EXPECT_TRUE(is_lower_hyphenated_v4(a.id));
  EXPECT_NE(a.id, b.id);
}

TEST_F(InstallIdFile, AnEphemeralRunIsFollowedByAStoredIdentifierOnceTheFolderIsUsable) {
  stdfs::create_directories(data_dir.parent_path());
  write_plain(data_dir, "in the way");
  const InstallId ephemeral = get_or_create_in(data_dir);
  ASSERT_TRUE(ephemeral.ephemeral);

  stdfs::remove(data_dir);
  const InstallId stored = get_or_create_in(data_dir);

  EXPECT_FALSE(stored.ephemeral);
  EXPECT_NE(stored.id, ephemeral.id);
  EXPECT_EQ(read_all(file), stored.id);
}

}  // namespace
}  // namespace tindlewick::install_id
