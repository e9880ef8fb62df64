/*
 * Runs the atomic write, the atomic copy and the uncommitted writer against real temporary
 * folders, then looks at what is left there: the target's bytes, its mode and the names beside it.
 * Failures come about in two ways: the folder is shaped so that a real system call fails, or a
 * FaultyEnv is told to fail one step with a chosen errno. Either way the result must name the step
 * that failed and carry the system's error, while the old target stays as it was. The FaultyEnv
 * also counts calls per step, which makes steps visible that leave no trace in the folder, such as
 * a sync.
 */
#include "fs/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/faulty_env.h"
#include "support/file_contents.h"
#include "support/process_log_capture.h"
#include "support/temp_dir.h"

namespace tindlewick::fs {
namespace {

namespace stdfs = std::filesystem;
using test_support::read_all;
using test_support::TempDir;
using test_support::write_plain;
using Step = test_support::FaultyEnv::Step;

// The names in a folder.
std::set<std::string> names_in(const stdfs::path& dir) {
  // A set, because directory_iterator promises no order. Comparing the whole set also catches a
  // stray file under a name the test did not think of.
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The mask drops the file type bits: a regular file with st_mode 0100600 gives 0600. A failed stat
// is recorded without ending the test, and the struct starts zeroed so that the return value is
// defined then too.
mode_t mode_of(const stdfs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(AtomicFile, TemporaryFileIsTheSiblingWithTmpAppended) {
  // The suffix is added after the extension rather than in its place. As a sibling, the temporary
  // file shares the target's folder, and a rename needs both names on one file system to replace
  // the target in one step.
  EXPECT_EQ(temp_path_for("/d/settings.json"), stdfs::path("/d/settings.json.tmp"));
  EXPECT_EQ(temp_path_for("/d/install_id"), stdfs::path("/d/install_id.tmp"));
}

TEST(AtomicFile, ReplacesTheTargetWithExactBytesAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir / "settings.json";
  // Longer than the new content, so that writing over it without truncating would leave a visible
  // tail.
  write_plain(target, "old content that is longer than the new one");
  // A stale temporary file from a crash, readable by everyone.
  write_plain(temp_path_for(target), "stale");
  ::chmod(temp_path_for(target).c_str(), 0666);

  // The explicit length carries the string past the NUL. Built from the bare literal it would end
  // at the closing brace, and the test would no longer show that NUL bytes get through.
  const std::string contents("{\n  \"k\": \"\xC3\xA9\"\n}\0tail", 19);
  ASSERT_TRUE(write_file_atomically(target, contents).has_value());

  EXPECT_EQ(read_all(target), contents);
  EXPECT_FALSE(stdfs::exists(temp_path_for(target)));
  // No mode was asked for and the stale file had 0666, so 0600 shows the default and also that the
  // leftover's bits do not reach the target.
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
    // A plain function pointer, so the lambdas below cannot capture; the folder reaches them as
    // the argument.
    void (*arrange)(const stdfs::path& dir);
    const char* target;  // relative to the folder
    AtomicWriteStep step;
    bool temp_left;  // a directory at the temporary name stays where it was
  };
  // The first three cases stop at opening the temporary file: its folder is absent, its folder is
  // a regular file, or its own name is taken by a directory. The last one lets the write finish,
  // and the rename then refuses to put a file over a directory, so a complete temporary file has
  // to be removed again.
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
    // The state is taken before the call because the cases differ: the target is a regular file in
    // the third, a directory in the fourth and absent in the first two. The content is compared
    // only where there is a regular file to read.
    const bool target_was_there = stdfs::exists(target);
    const std::string before = stdfs::is_regular_file(target) ? read_all(target) : "";

    const auto result = write_file_atomically(target, "new");

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().step, c.step);
    EXPECT_EQ(result.error().error.kind(), TindlewickError::Kind::Io);
    // The errno differs from case to case, so it is enough here that one was passed on; the test
    // with injected faults compares exact numbers.
    EXPECT_NE(result.error().error.os_error(), 0);
    EXPECT_EQ(stdfs::exists(target), target_was_there);
    if (stdfs::is_regular_file(target)) {
      EXPECT_EQ(read_all(target), before);
    }
    EXPECT_EQ(stdfs::exists(temp_path_for(target)), c.temp_left);
  }
}

// Whatever step fails, the old file is intact, no temporary file is left and
// the caller hears of it with the system's error.
TEST(AtomicFile, AFailingStepLosesNothing) {
  struct Case {
    Step step;
    int error;
    AtomicWriteStep reported;
  };
  // Creating, writing, syncing and closing are four steps for the env but one for the caller, who
  // sees WriteTemp for all of them. Close belongs in the list because a file system may report a
  // failed write only then.
  const Case cases[] = {
      {Step::Create, ENOSPC, AtomicWriteStep::WriteTemp}, {Step::Write, ENOSPC, AtomicWriteStep::WriteTemp},
      {Step::Write, EIO, AtomicWriteStep::WriteTemp},     {Step::Sync, EIO, AtomicWriteStep::WriteTemp},
      {Step::Close, EIO, AtomicWriteStep::WriteTemp},     {Step::Rename, EIO, AtomicWriteStep::Rename},
      {Step::Rename, ENOSPC, AtomicWriteStep::Rename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(c.step) << ", errno " << c.error);
    TempDir dir;
    const auto target = dir / "settings.json";
    write_plain(target, "old settings");
    test_support::FaultyEnv env;
    env.fail(c.step, c.error);

    const auto result = write_file_atomically(target, std::string(4096, 'n'), {.env = &env});

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().step, c.reported);
    EXPECT_EQ(result.error().error.os_error(), c.error);
    EXPECT_EQ(read_all(target), "old settings");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"settings.json"});
  }
}

// The sync before the rename keeps a crash from leaving the target's name on a file whose bytes
// never reached the disk. The folder sync afterwards makes the rename itself last.
TEST(AtomicFile, SyncsTheFileBeforeTheRenameAndTheFolderAfterIt) {
  TempDir dir;
  test_support::FaultyEnv env;
  ASSERT_TRUE(write_file_atomically(dir / "install_id", "id", {.env = &env}).has_value());
  EXPECT_EQ(env.calls(Step::Sync), 1);
  EXPECT_EQ(env.calls(Step::Rename), 1);
  EXPECT_EQ(env.calls(Step::SyncFolder), 1);

  // Once renamed, the new content is in place: a folder that cannot be synced
  // is no reason to report a failure.
  env.fail(Step::SyncFolder, EIO);
  ASSERT_TRUE(write_file_atomically(dir / "install_id", "id 2", {.env = &env}).has_value());
  EXPECT_EQ(read_all(dir / "install_id"), "id 2");
}

// FUSE file systems without chmod and vfat or exfat mounted for another owner
// take writes but refuse to change permissions.
TEST(AtomicFile, ARefusedChmodIsNoReasonToLoseTheWrite) {
  TempDir dir;
  const auto target = dir / "settings.json";
  test_support::FaultyEnv env;
  // The fault stays set for the whole test. The first write never gets to this step and the second
  // does, so the counter goes from 0 to 1.
  env.fail(Step::SetPermissions, EPERM);
  test_support::ProcessLogCapture log;

  // A file created with the wanted bits is not chmod-ed at all.
  ASSERT_TRUE(write_file_atomically(target, "first", {.env = &env}).has_value());
  EXPECT_EQ(read_all(target), "first");
  EXPECT_EQ(env.calls(Step::SetPermissions), 0);

  // A stale temporary file keeps its bits; the refusal is logged.
  write_plain(temp_path_for(target), "stale");
  ::chmod(temp_path_for(target).c_str(), 0666);
  // Opening an existing file ignores the creation mode, so the leftover still has 0666 where 0600
  // is wanted. That difference is what leads to the chmod that is refused here.
  const auto second = write_file_atomically(target, "second", {.env = &env});
  ASSERT_TRUE(second.has_value()) << second.error().error.to_string();
  EXPECT_EQ(read_all(target), "second");
  EXPECT_EQ(env.calls(Step::SetPermissions), 1);
  EXPECT_EQ(log.lines_containing("[Files] Could not set the permissions of").size(), 1u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"settings.json"});
}

TEST(AtomicFile, AWriterThatIsNotCommittedLeavesNothingBehind) {
  TempDir dir;
  const auto target = dir / "ggml-base.bin";
  write_plain(target, "old model");
  {
    // The end of the block destroys the writer without a commit, and that must remove the
    // temporary file. The temp option replaces the default name, which would have been
    // ggml-base.bin.tmp.
    auto writer = AtomicFileWriter::begin(target, {.mode = 0644, .temp = dir / "ggml-base.bin.download.tmp"});
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->append("half of a new model").has_value());
    // Shows that the file exists midway; otherwise its absence after the block would prove
    // nothing.
    EXPECT_TRUE(stdfs::exists(dir / "ggml-base.bin.download.tmp"));
  }
  EXPECT_EQ(read_all(target), "old model");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"ggml-base.bin"});
}

TEST(AtomicFile, CopiesThroughATemporaryFileAndLosesNothingWhenAStepFails) {
  TempDir dir;
  const auto source = dir / "source.bin";
  // The odd 17 bytes keep the size from being a multiple of a round buffer size, so a copy in such
  // blocks ends with a short one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // As 7 is odd, the low byte takes all 256 values before it repeats: 0, 7, 14 and so on to 252,
  // then 3.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write_plain(source, big);
  const auto target = dir / "target.bin";

  ASSERT_TRUE(copy_file_atomically(source, target, {.mode = 0644}).has_value());
  EXPECT_EQ(read_all(target), big);
  EXPECT_EQ(read_all(source), big);
  EXPECT_EQ(mode_of(target), 0644u);

  // The first copy left the target equal to the source. Without this reset, a failed copy that had
  // replaced the target would go unnoticed.
  write_plain(target, "old");
  // A copy has one step more than a plain write, reading the source, and reports it under a name
  // of its own.
  const struct {
    Step step;
    int error;
    AtomicWriteStep reported;
  } cases[] = {
      {Step::Read, EIO, AtomicWriteStep::ReadSource},
      {Step::Write, ENOSPC, AtomicWriteStep::WriteTemp},
      {Step::Sync, EIO, AtomicWriteStep::WriteTemp},
      {Step::Rename, EIO, AtomicWriteStep::Rename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    test_support::FaultyEnv env;
    env.fail(c.step, c.error);
    const auto result = copy_file_atomically(source, target, {.mode = 0644, .env = &env});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().step, c.reported);
    EXPECT_EQ(result.error().error.os_error(), c.error);
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(read_all(source), big);
    // The extra parentheses keep the comma between the names from splitting the macro's arguments.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"source.bin", "target.bin"}));
  }
}

}  // namespace
}  // namespace tindlewick::fs
