// The pages' storage database is looked at before WebKit opens it: a
// damaged one is moved aside whole (with its log and index, its bytes
// untouched) under a name of its own and logged, so the pages start empty
// without losing it; a healthy one stays, also when what it holds lives in
// its log; no file, nothing to do.

#include "web_host/web_storage_check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/file_contents.h"
#include "support/process_log_capture.h"
#include "support/temp_dir.h"

namespace tindlewick::web_host {
namespace {

namespace stdfs = std::filesystem;

// A database as WebKit keeps local storage: one table of keys and values,
// in WAL mode, with values large enough to fill many pages. With
// `keep_log`, nothing is copied from the log into the file on close (as
// when the network process ends without closing it).
void make_storage(const stdfs::path& file, bool keep_log) {
  stdfs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  if (keep_log) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const std::string script =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE PRIMARY KEY NOT NULL ON CONFLICT FAIL, "
      "value BLOB NOT NULL ON CONFLICT FAIL);"
      "INSERT INTO ItemTable VALUES ('tindlewick-onboarding-complete', 'true');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
      "INSERT INTO ItemTable SELECT 'entry-' || i, hex(randomblob(2000)) FROM n;";
  ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

void cut_to_half(const stdfs::path& file) { stdfs::resize_file(file, stdfs::file_size(file) / 2); }

// How many keys the database holds, as SQLite reads it.
int keys_in(const stdfs::path& file) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    sqlite3_exec(
        db, "SELECT count(*) FROM ItemTable",
        [](void* out, int, char** values, char**) {
          *static_cast<int*>(out) = std::stoi(values[0]);
          return 0;
        },
        &count, nullptr);
  sqlite3_close(db);
  return count;
}

stdfs::path with(const stdfs::path& file, const char* suffix) {
  stdfs::path named = file;
  named += suffix;
  return named;
}

const std::chrono::system_clock::time_point kNow{std::chrono::seconds(1734500000)};

TEST(WebStorageCheck, ADamagedDatabaseIsMovedAsideWholeAndAHealthyOneStays) {
  enum class Make { Nothing, Healthy, HealthyInItsLog, CutToHalf, CutToHalfWithItsLog, NotADatabase };
  struct Case {
    const char* name;
    Make make;
    StorageCheck::Verdict verdict;
  };
  const Case cases[] = {
      {"no storage yet", Make::Nothing, StorageCheck::Verdict::Missing},
      {"a healthy database", Make::Healthy, StorageCheck::Verdict::Healthy},
      // The file holds only the header; the log holds every page.
      {"a database whose pages are in its log, the file cut", Make::HealthyInItsLog,
       StorageCheck::Verdict::Healthy},
      {"a database cut to half", Make::CutToHalf, StorageCheck::Verdict::Damaged},
      {"a database cut to half beside its log", Make::CutToHalfWithItsLog, StorageCheck::Verdict::Damaged},
      {"a file that is no database", Make::NotADatabase, StorageCheck::Verdict::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    const stdfs::path file = local_storage_file(dir.path());
    switch (c.make) {
      case Make::Nothing:
        break;
      case Make::Healthy:
        make_storage(file, false);
        break;
      case Make::HealthyInItsLog:
        make_storage(file, true);
        cut_to_half(file);
        break;
      case Make::CutToHalf:
        make_storage(file, false);
        cut_to_half(file);
        break;
      case Make::CutToHalfWithItsLog:
        make_storage(file, false);
        cut_to_half(file);
        std::ofstream(with(file, "-wal")) << "";
        std::ofstream(with(file, "-shm")) << "";
        break;
      case Make::NotADatabase:
        stdfs::create_directories(file.parent_path());
        std::ofstream(file) << "{\"tindlewick-history\": \"not a database\"}\n";
        break;
    }
    ASSERT_FALSE(HasFatalFailure());
    const std::string bytes = c.make == Make::Nothing ? "" : test_support::read_all(file);
    const bool had_log = stdfs::exists(with(file, "-wal"));

    EXPECT_EQ(check_storage_file(file).verdict, c.verdict);
    test_support::ProcessLogCapture logs;
    const auto kept = keep_damaged_storage_aside(dir.path(), kNow);
    const auto lines = logs.lines_containing("[Shell]");

    if (c.verdict != StorageCheck::Verdict::Damaged) {
      EXPECT_FALSE(kept.has_value());
      EXPECT_TRUE(lines.empty()) << lines.front();
      if (c.make != Make::Nothing) {
        EXPECT_EQ(keys_in(file), 41);
      }
      continue;
    }
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, with(file, ".unreadable-1734500000"));
    EXPECT_FALSE(stdfs::exists(file));
    EXPECT_FALSE(stdfs::exists(with(file, "-wal")));
    EXPECT_FALSE(stdfs::exists(with(file, "-shm")));
    EXPECT_EQ(test_support::read_all(*kept), bytes) << "the kept file is not the damaged one as it was";
    if (had_log) {
      EXPECT_TRUE(stdfs::exists(with(*kept, "-wal")));
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("warning: tindlewick_lib::shell: [Shell] The pages' storage file " +
                                     file.string() + " is damaged: "))
        << lines[0];
    EXPECT_EQ(lines[1],
              "warning: tindlewick_lib::shell: [Shell] Kept a copy of the unreadable storage file at " +
                  kept->string() + "; the pages start with empty storage");
  }
}

TEST(WebStorageCheck, ASecondDamagedDatabaseInTheSameSecondKeepsTheFirst) {
  test_support::TempDir dir;
  const stdfs::path file = local_storage_file(dir.path());
  std::vector<stdfs::path> kept;
  for (const char* text : {"first damaged file", "second damaged file"}) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    const auto moved = keep_damaged_storage_aside(dir.path(), kNow);
    ASSERT_TRUE(moved.has_value());
    kept.push_back(*moved);
  }
  ASSERT_NE(kept[0], kept[1]);
  EXPECT_EQ(test_support::read_all(kept[0]), "first damaged file");
  EXPECT_EQ(test_support::read_all(kept[1]), "second damaged file");
}

}  // namespace
}  // namespace tindlewick::web_host
