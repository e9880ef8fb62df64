// What every fs::Env does, checked over the system's file system, over the
// fault-injecting wrapper with no fault set, and over the in-memory one the
// areas' tests may use instead: same outcomes, same error numbers.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "fs/env.h"
#include "support/faulty_env.h"
#include "support/memory_env.h"
#include "support/temp_dir.h"

namespace tindlewick::fs {
namespace {

namespace stdfs = std::filesystem;

// An env and a folder of its own to work in.
struct Subject {
  // The makers hand out subjects as unique_ptr<Subject>, so they are deleted through this base;
  // the virtual destructor is what lets the members of the derived types be destroyed.
  virtual ~Subject() = default;
  virtual Env& env() = 0;
  virtual stdfs::path root() const = 0;
};

// The env is borrowed from posix_env() rather than owned; what is new for each test is the folder.
struct PosixSubject final : Subject {
  test_support::TempDir dir;
  Env& env() override { return posix_env(); }
  stdfs::path root() const override { return dir.path(); }
};

// Nothing here calls fail() on the wrapper, so its outcomes must match those of the plain system
// env in a folder of the same sort.
struct HealedFaultySubject final : Subject {
  test_support::TempDir dir;
  test_support::FaultyEnv faulty;
  Env& env() override { return faulty; }
  stdfs::path root() const override { return dir.path(); }
};

struct MemorySubject final : Subject {
  test_support::MemoryEnv memory;
  // The other subjects get a folder that is already there; this one has to make it, under the same
  // path that root() returns. It lives in this env's memory, so tests cannot meet in it.
  MemorySubject() { (void)memory.create_folders("/work"); }
  Env& env() override { return memory; }
  stdfs::path root() const override { return "/work"; }
};

// Carries a factory instead of a finished subject, because a parameter is shared by all tests of
// the suite and each test needs a fresh env and folder.
struct Maker {
  const char* name;
  std::function<std::unique_ptr<Subject>()> make;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Maker's namespace.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Maker& maker, std::ostream* out) { *out << maker.name; }

class EnvContract : public ::testing::TestWithParam<Maker> {
 protected:
  EnvContract() : subject_(GetParam().make()), env_(subject_->env()), root_(subject_->root()) {}

  // A failed ASSERT leaves this helper but not the calling test, which runs on with the failure
  // recorded. The close is checked too, as an error may show up only there.
  void write(const stdfs::path& path, std::string_view bytes) {
    auto file = env_.new_writable_file(path, 0644);
    ASSERT_TRUE(file) << file.error().to_string();
    ASSERT_TRUE((*file)->append(bytes));
    ASSERT_TRUE((*file)->close());
  }
  // Returns a failure as text in angle brackets, since ASSERT cannot be used in a function that
  // returns a value. The caller's comparison then fails and prints the error.
  std::string read(const stdfs::path& path) {
    auto file = env_.new_sequential_file(path);
    if (!file) return "<" + file.error().to_string() + ">";
    std::string out;
    // So small that ordinary content takes several reads: "other" needs at least two, and then one
    // that returns 0 for the end.
    char buffer[3];
    for (;;) {
      auto n = (*file)->read(buffer);
      if (!n) return "<" + n.error().to_string() + ">";
      if (*n == 0) return out;
      out.append(buffer, *n);
    }
  }
  // Success maps to 0, so a table row that expects an errno also fails when the call unexpectedly
  // succeeds.
  template <typename T>
  static int os_error_of(const Result<T>& outcome) {
    return outcome ? 0 : outcome.error().os_error();
  }

  // The order of these members matters: they are initialised as declared, and both env_ and root_
  // are taken from subject_. env_ refers to something the subject hands out, so the subject must
  // live as long as the fixture.
  std::unique_ptr<Subject> subject_;
  Env& env_;
  stdfs::path root_;
};

TEST_P(EnvContract, CreateFoldersMakesEveryMissingFolderAndAcceptsOneThatExists) {
  const auto deep = root_ / "a" / "b" / "c";
  ASSERT_TRUE(env_.create_folders(deep));
  for (const auto& folder : {root_ / "a", root_ / "a" / "b", deep})
    EXPECT_EQ(env_.status(folder), (FileStatus{FileKind::Folder, 0})) << folder;
  write(deep / "kept", "x");
  EXPECT_TRUE(env_.create_folders(deep)) << "an existing folder";
  EXPECT_TRUE(env_.create_folders(root_ / "a")) << "an existing parent";
  EXPECT_EQ(read(deep / "kept"), "x") << "creating again leaves the content alone";
}

TEST_P(EnvContract, CreateFoldersFailsOnAFileInTheWay) {
  write(root_ / "file", "x");
  // In the first row the name itself is taken by a file. A bare mkdir would answer EEXIST there,
  // but the contract asks for ENOTDIR, as for the paths below it.
  const struct {
    stdfs::path folder;
    int error;
  } cases[] = {
      {root_ / "file", ENOTDIR},
      {root_ / "file" / "below", ENOTDIR},
      {root_ / "file" / "below" / "deeper", ENOTDIR},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_of(env_.create_folders(c.folder)), c.error) << c.folder;
  EXPECT_EQ(read(root_ / "file"), "x");
}

TEST_P(EnvContract, StatusTellsKindAndSizeAndAMissingPathIsNoError) {
  write(root_ / "five", "12345");
  write(root_ / "empty", "");
  ASSERT_TRUE(env_.create_folders(root_ / "folder"));
  // A folder's size is given as 0, whatever stat reports for it, so that real and in-memory
  // folders compare equal.
  const struct {
    stdfs::path path;
    FileStatus status;
  } cases[] = {
      {root_ / "five", {FileKind::Regular, 5}},
      {root_ / "empty", {FileKind::Regular, 0}},
      {root_ / "folder", {FileKind::Folder, 0}},
      {root_ / "absent", {FileKind::Missing, 0}},
      {root_ / "absent" / "below", {FileKind::Missing, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(env_.status(c.path), c.status) << c.path;

  // A missing parent makes a path Missing, but a parent that is a regular file is an error. The
  // text is compared as well, so the in-memory env has to word it like the system.
  const auto through_file = env_.status(root_ / "five" / "below");
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().os_error(), ENOTDIR);
  EXPECT_EQ(through_file.error().to_string(), "IO error: Not a directory (os error 20)");
}

TEST_P(EnvContract, StatusSeesWritesRenamesAndRemovals) {
  const auto path = root_ / "grows";
  write(path, "ab");
  EXPECT_EQ(env_.status(path), (FileStatus{FileKind::Regular, 2}));
  write(path, "abcdef");
  EXPECT_EQ(env_.status(path), (FileStatus{FileKind::Regular, 6}));
  ASSERT_TRUE(env_.rename_file(path, root_ / "moved"));
  // A default FileStatus has to mean a missing path, here and after the removal below.
  EXPECT_EQ(env_.status(path), FileStatus{});
  EXPECT_EQ(env_.status(root_ / "moved"), (FileStatus{FileKind::Regular, 6}));
  ASSERT_TRUE(env_.remove_file(root_ / "moved"));
  EXPECT_EQ(env_.status(root_ / "moved"), FileStatus{});
}

TEST_P(EnvContract, ListFolderNamesEachEntryOnceInByteOrder) {
  ASSERT_TRUE(env_.create_folders(root_ / "list" / "sub" / "deeper"));
  for (const char* name : {"b", "a", "B", ".hidden", "a.tmp"}) write(root_ / "list" / name, name);
  const auto names = env_.list_folder(root_ / "list");
  ASSERT_TRUE(names) << names.error().to_string();
  // Byte order puts the dot (0x2e) before B (0x42) and B before a (0x61), and a before the longer
  // a.tmp. The list goes one level down: sub is in it, deeper is not.
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "B", "a", "a.tmp", "b", "sub"}));

  const auto empty = env_.list_folder(root_ / "list" / "sub" / "deeper");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_P(EnvContract, ListFolderFailsWithTheSystemsErrorNumber) {
  write(root_ / "file", "x");
  const struct {
    stdfs::path folder;
    int error;
  } cases[] = {
      {root_ / "absent", ENOENT},
      {root_ / "file", ENOTDIR},
      {root_ / "file" / "below", ENOTDIR},
  };
  for (const auto& c : cases) {
    const auto listed = env_.list_folder(c.folder);
    ASSERT_FALSE(listed) << c.folder;
    EXPECT_EQ(listed.error().os_error(), c.error) << c.folder;
  }
}

TEST_P(EnvContract, FilesAreWrittenReadRenamedAndRemoved) {
  const auto path = root_ / "note";
  write(path, "first version");
  write(path, "second");
  EXPECT_EQ(read(path), "second") << "a new writable file truncates";
  write(root_ / "other", "other");
  ASSERT_TRUE(env_.rename_file(root_ / "other", path));
  EXPECT_EQ(read(path), "other") << "a rename replaces the target";
  EXPECT_TRUE(env_.sync_folder(root_));

  // The calls run while the table is built, from top to bottom, so all of them are over before the
  // loop compares. The third uses path as its source, which must survive the failed rename for the
  // last check to hold.
  const struct {
    const char* what;
    int os_error;
    int error;
  } cases[] = {
      {"remove a missing file", os_error_of(env_.remove_file(root_ / "absent")), ENOENT},
      {"rename a missing file", os_error_of(env_.rename_file(root_ / "absent", root_ / "x")), ENOENT},
      {"rename into a missing folder", os_error_of(env_.rename_file(path, root_ / "absent" / "x")), ENOENT},
      {"sync a missing folder", os_error_of(env_.sync_folder(root_ / "absent")), ENOENT},
      {"create below a file", os_error_of(env_.new_writable_file(path / "x", 0644)), ENOTDIR},
      {"open a missing file", os_error_of(env_.new_sequential_file(root_ / "absent")), ENOENT},
  };
  for (const auto& c : cases) EXPECT_EQ(c.os_error, c.error) << c.what;
  EXPECT_EQ(read(path), "other") << "failed steps change nothing";
}

// A further env joins the contract with one more Maker. Its name becomes part of the test names,
// so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Envs, EnvContract,
    ::testing::Values(Maker{"Posix", [] { return std::unique_ptr<Subject>(new PosixSubject); }},
                      Maker{"Faulty", [] { return std::unique_ptr<Subject>(new HealedFaultySubject); }},
                      Maker{"Memory", [] { return std::unique_ptr<Subject>(new MemorySubject); }}),
    [](const ::testing::TestParamInfo<Maker>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tindlewick::fs
