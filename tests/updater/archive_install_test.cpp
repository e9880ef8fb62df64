// Installing update archives: a good tree replaces the install folder; every
// hostile or damaged archive is refused with the install folder untouched and
// nothing written outside it. The program installs through the archive
// module: it installs and refuses the same way, and without the module
// nothing is installed and the error names it.

#include "updater/archive_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "tar_gz.h"
#include "updater/archive_install_module.h"

namespace tindlewick::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing_archive;
using ::testing::HasSubstr;

class ArchiveInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install);
    std::ofstream(install / ".tindlewick-install");
    std::ofstream(install / "tindlewick") << "old program";
    fs::permissions(install / "tindlewick", fs::perms(0755));
    std::ofstream(install / "old-only.txt") << "old";
    before = listing(root.path());
  }

  Result<void> install_entries(const std::vector<Entry>& extra) {
    auto entries = install_tree("0.7.0");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return install_archive(tar_gz(entries), install, "tindlewick", limits);
  }

  test_support::TempDir root;
  fs::path install = root.path() / "opt" / "tindlewick";
  ExtractLimits limits{.max_entries = 12, .max_total_bytes = 4096};
  std::map<std::string, std::string> before;
};

TEST_F(ArchiveInstallTest, AGoodArchiveReplacesTheInstallFolder) {
  // Links may pass through other links and climb with "..", as long as
  // they end inside.
  auto extra =
      std::vector<Entry>{symlink("share/current", "notes.txt"), file("bin/tool", "x", 04755),
                         symlink("bin/share", "../share"), symlink("readme", "bin/share/../share/current")};
  ASSERT_TRUE(install_entries(extra).has_value());
  auto now = listing(install);
  EXPECT_EQ(now.count("old-only.txt"), 0u);
  EXPECT_EQ(now["share/notes.txt"], "notes of 0.7.0");
  EXPECT_EQ(now["share/current"], "-> notes.txt");
  EXPECT_EQ(test_support::read_all(install / "readme"), "notes of 0.7.0");
  EXPECT_THAT(now["tindlewick"], HasSubstr("0.7.0"));
  struct stat program {};
  ASSERT_EQ(::stat((install / "tindlewick").c_str(), &program), 0);
  EXPECT_NE(program.st_mode & S_IXUSR, 0u);
  struct stat tool {};
  ASSERT_EQ(::stat((install / "bin" / "tool").c_str(), &tool), 0);
  EXPECT_EQ(tool.st_mode & S_ISUID, 0u);  // never set-user-id
  // Nothing left beside the install: no staging folder, no old tree.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(install.parent_path())) beside.push_back(e.path().filename());
  EXPECT_THAT(beside, ::testing::ElementsAre("tindlewick"));
}

TEST_F(ArchiveInstallTest, HostileAndDamagedArchivesAreRefusedAndTheInstallIsUntouched) {
  const fs::path outside = root.path() / "outside";
  struct Case {
    std::string name;
    std::string archive;
    std::string reason;
  };
  auto with = [](std::vector<Entry> extra) {
    auto entries = install_tree("0.7.0");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return tar_gz(entries);
  };
  const std::string good = with({});
  std::vector<Entry> many;
  for (int i = 0; i < 12; ++i) many.push_back(file("f" + std::to_string(i), "x"));
  auto no_marker = install_tree("0.7.0");
  no_marker.erase(no_marker.begin());
  std::string up_through_links;
  for (int i = 0; i < 30; ++i) up_through_links = "d/l/" + up_through_links + "../";
  auto not_executable = install_tree("0.7.0");
  not_executable.back().mode = 0644;

  const std::vector<Case> cases = {
      {"parent path", with({file("../../outside", "x")}), "leaves the install folder"},
      {"dot-dot inside", with({file("share/../../../outside", "x")}), "leaves the install folder"},
      {"absolute path", with({file(outside.string(), "x")}), "leaves the install folder"},
      {"symlink out", with({symlink("share/escape", "../../../outside")}),
       "links outside the install folder"},
      {"absolute symlink", with({symlink("escape", outside.string())}), "links outside the install folder"},
      // Each link reads as inside on its own; followed on disk, e leads to
      // the install's parent.
      {"link through a link up", with({symlink("d/l", ".."), symlink("e", "d/l/..")}),
       "links outside the install folder"},
      // The same turn repeated climbs to "/" and on to any absolute path.
      {"chain of links to an absolute path",
       with({symlink("d/l", ".."), symlink("passwd", up_through_links + "etc/passwd")}),
       "links outside the install folder"},
      // The link comes before the one it passes through, and leads to a file
      // that does not exist (yet).
      {"link through a later link to a missing file",
       with({symlink("e", "d/l/../outside"), symlink("d/l", "..")}), "links outside the install folder"},
      // Following links ends, as the kernel's lookup ends, after 40.
      {"links in a loop", with({symlink("a", "b"), symlink("b", "a")}), "is a chain of too many links"},
      {"hard link", with({Entry{.path = "hard", .type = Entry::Type::Hardlink, .target = "tindlewick"}}),
       "is a hard link"},
      {"device file", with({Entry{.path = "null", .type = Entry::Type::CharDevice}}),
       "device or special file"},
      {"fifo", with({Entry{.path = "pipe", .type = Entry::Type::Fifo}}), "device or special file"},
      {"truncated", good.substr(0, good.size() / 2), "the archive is damaged"},
      {"not an archive", "this is not gzip", "the archive"},
      {"too many entries", with(many), "more than 12 entries"},
      {"too many bytes", with({file("big", std::string(5000, 'b'))}), "more than 4096 bytes"},
      {"no marker", tar_gz(no_marker), "has no .tindlewick-install"},
      {"program not executable", tar_gz(not_executable), "has no executable tindlewick"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = install_archive(c.archive, install, "tindlewick", limits);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_THAT(outcome.error().message(), HasSubstr(c.reason));
    EXPECT_EQ(listing(root.path()), before);  // nothing changed, nothing left behind
  }
}

TEST_F(ArchiveInstallTest, AFolderWithoutTheMarkerIsNeverReplaced) {
  fs::remove(install / ".tindlewick-install");
  const auto untouched = listing(root.path());
  auto outcome = install_archive(tar_gz(install_tree("0.7.0")), install, "tindlewick", limits);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_THAT(outcome.error().message(), HasSubstr("is not an installed copy"));
  EXPECT_EQ(listing(root.path()), untouched);
}

TEST_F(ArchiveInstallTest, TheArchiveModuleInstallsAndRefusesAsInProcess) {
  const auto through_module = install_archive_from_module(TW_ARCHIVE_MODULE);
  auto hostile = install_tree("0.7.0");
  hostile.push_back(file("../escape", "x"));
  auto refused = through_module(tar_gz(hostile), install, "tindlewick", limits);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().message(), HasSubstr("leaves the install folder"));
  EXPECT_EQ(listing(root.path()), before);

  ASSERT_TRUE(through_module(tar_gz(install_tree("0.7.0")), install, "tindlewick", limits).has_value());
  EXPECT_THAT(listing(install)["tindlewick"], HasSubstr("0.7.0"));
}

TEST_F(ArchiveInstallTest, WithoutTheArchiveModuleNothingIsInstalledAndTheErrorNamesIt) {
  const fs::path missing = "/nonexistent/tindlewick-archive.so";
  const auto through_module = install_archive_from_module(missing);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto outcome = through_module(tar_gz(install_tree("0.7.0")), install, "tindlewick", limits);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_THAT(outcome.error().message(), HasSubstr("Cannot load the archive module " + missing.string()));
    EXPECT_EQ(listing(root.path()), before);
  }
}

}  // namespace
}  // namespace tindlewick::updater
