/*
 * Runs loading, backup, recovery and saving of the settings file against a real folder in a
 * temporary directory, with a fake clock that fixes the backup names and a captured log. A load
 * fills the record behind the cell and, if the file is unusable, keeps a copy of it under a timed
 * name. If that copy fails, later saves are refused until another load goes well, so the order of
 * loads and saves matters in these tests. Obstacles in the folder provoke most failures; one test
 * injects errors into single disk steps instead.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fs/read_file.h"
#include "settings/settings_json.h"
#include "state/settings_cell.h"
#include "support/fake_clock.h"
#include "support/faulty_env.h"
#include "support/file_contents.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace tindlewick::settings {
namespace {

namespace stdfs = std::filesystem;
using test_support::FakeClock;
using test_support::read_all;
using test_support::TempDir;
using test_support::write_plain;

// A data folder in a temporary directory, an in-memory record, a clock whose
// wall time names backups "settings.json.unreadable-1700000000", and the
// settings log lines.
class SettingsStore : public ::testing::Test {
 public:
  // Several tests compare the complete list of lines, so none may be left from before.
  void SetUp() override { log.clear(); }

  std::vector<std::string> log_lines() const { return log.lines(); }

  // The order of these members matters, as they are initialised from top to bottom: data is built
  // from root, file and backup from data, and the cell and environment from the members above
  // them.
  TempDir root;
  stdfs::path data = root / "data" / "com.tindlewick.app";
  stdfs::path file = data / "settings.json";
  stdfs::path backup = data / "settings.json.unreadable-1700000000";
  FakeClock clock;
  std::mutex mutex;
  AppSettings settings;
  // Works on the mutex and record above, so a test can change `settings` directly and the next
  // save writes the change.
  SettingsCell cell{mutex, settings};
  // The function reads `data` at each call. Tests that replace it inside a loop keep a copy of the
  // environment and put it back for the next case.
  SettingsEnvironment environment{[this] { return Result<stdfs::path>(data); }, &clock};
  test_support::LogCapture log{"tindlewick_lib::settings"};
};

// Every way a start-up can find the file, what it logs, what the record
// becomes, what is kept aside, and whether later saves may replace the file.
TEST_F(SettingsStore, LoadsRecoversOrKeepsDefaultsAndBacksUpWhatItCannotUse) {
  // SameBytes means a copy was made and the original stayed in place; MovedAside means a directory
  // was renamed to the backup name. With None the backup path is not checked.
  enum class Backup { None, SameBytes, MovedAside };
  struct Case {
    std::string name;
    std::function<void(SettingsStore&)> arrange;
    // An empty entry still counts as a line, but its wording is not compared.
    std::vector<std::string> log;  // "{file}" and "{backup}" stand for the paths
    std::function<void(AppSettings&)> expected = [](AppSettings&) {};
    Backup backup = Backup::None;
    // Whether the save after the load must fail and leave the file as it is.
    bool saves_refused = false;
  };
  // Builds an arrange step. The bytes are captured by copy because the parameter is gone when the
  // case runs.
  const auto file_with = [](std::string bytes) {
    return [bytes](SettingsStore& t) {
      stdfs::create_directories(t.data);
      write_plain(t.file, bytes);
    };
  };
  // Taken from the real writer, so the replacements below find the exact layout. Its three values
  // differ from the defaults, which makes it visible which of them survive a recovery.
  const std::string complete = write_settings_json([] {
                                 AppSettings s;
                                 s.language = "fr";
                                 s.hotkey = "Alt+Space";
                                 s.use_gpu = false;
                                 return s;
                               }())
                                   .value();
  // Changes the first match in a copy. `from` must occur in the text, as replace throws when given
  // the npos of a failed find.
  const auto replace = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };

  const Case cases[] = {
      {"no file",
       [](SettingsStore& t) { stdfs::create_directories(t.data); },
       {"info: [Settings] No settings file found, using defaults"}},
      {"a complete file",
       file_with(complete),
       {"info: [Settings] Loaded settings from {file}"},
       [](AppSettings& s) {
         s.language = "fr";
         s.hotkey = "Alt+Space";
         s.use_gpu = false;
       }},
      {"an empty object",
       file_with("{}"),
       {"warning: [Settings] Failed to parse settings file: missing field `selected_model` at line 1 column "
        "2",
        "warning: [Settings] Kept a copy of the unreadable file at {backup}",
        "warning: [Settings] Recovered settings; reset 0 field(s) to defaults: "},
       [](AppSettings&) {},
       Backup::SameBytes},
      {"a boolean hotkey and a text use_gpu",
       file_with(
           replace(replace(complete, "\"Alt+Space\"", "true"), "\"use_gpu\": false", "\"use_gpu\": \"x\"")),
       {"warning: [Settings] Failed to parse settings file: invalid type: boolean `true`, expected a string "
        "at "
        "line 32 column 1",
        "warning: [Settings] Kept a copy of the unreadable file at {backup}",
        "warning: [Settings] Recovered settings; reset 2 field(s) to defaults: hotkey, use_gpu"},
       [](AppSettings& s) { s.language = "fr"; },
       Backup::SameBytes},
      {"no hotkey",
       file_with(replace(complete, "\"hotkey\": \"Alt+Space\",", "")),
       {"warning: [Settings] Failed to parse settings file: missing field `hotkey` at line 32 column 1",
        "warning: [Settings] Kept a copy of the unreadable file at {backup}",
        "warning: [Settings] Recovered settings; reset 0 field(s) to defaults: "},
       [](AppSettings& s) {
         // The missing hotkey falls back to its default but does not count as reset, so the log
         // says 0 fields.
         s.language = "fr";
         s.use_gpu = false;
       },
       Backup::SameBytes},
      {"a key twice, valid then invalid",
       file_with(replace(complete, "\"language\": \"fr\",", "\"language\": \"fr\", \"language\": 5,")),
       {"warning: [Settings] Failed to parse settings file: duplicate field `language` at line 32 column 1",
        "warning: [Settings] Kept a copy of the unreadable file at {backup}",
        "warning: [Settings] Recovered settings; reset 1 field(s) to defaults: language"},
       [](AppSettings& s) {
         // Language is absent here: the valid first "fr" does not rescue a key whose repeated
         // value is unacceptable.
         s.hotkey = "Alt+Space";
         s.use_gpu = false;
       },
       Backup::SameBytes},
      {"cut off in the middle",
       file_with(complete.substr(0, complete.size() / 2)),
       {"", "warning: [Settings] Kept a copy of the unreadable file at {backup}",
        "warning: [Settings] File isn't valid JSON; using defaults"},
       [](AppSettings&) {},
       Backup::SameBytes},
      {"text after the closing brace",
       file_with(complete + "\n}"),
       {"", "warning: [Settings] Kept a copy of the unreadable file at {backup}",
        "warning: [Settings] File isn't valid JSON; using defaults"},
       [](AppSettings&) {},
       Backup::SameBytes},
      {"a top level that is not an object",
       file_with("[1, 2]"),
       {"warning: [Settings] Failed to parse settings file: invalid type: sequence, expected struct "
        "AppSettings at "
        "line 1 column 6",
        "warning: [Settings] Kept a copy of the unreadable file at {backup}",
        "warning: [Settings] File isn't valid JSON; using defaults"},
       [](AppSettings&) {},
       Backup::SameBytes},
      {"bytes that are not UTF-8",
       file_with(replace(complete, "fr", "f\xFF")),
       {"warning: [Settings] Failed to read settings file: stream did not contain valid UTF-8",
        "warning: [Settings] Kept a copy of the unreadable file at {backup}"},
       [](AppSettings&) {},
       Backup::SameBytes},
      {"a directory in place of the file",
       [](SettingsStore& t) { stdfs::create_directories(t.file / "inner"); },
       {"warning: [Settings] Failed to read settings file: Is a directory (os error 21)",
        "warning: [Settings] Kept a copy of the unreadable file at {backup}"},
       [](AppSettings&) {},
       Backup::MovedAside},
      {"an unreadable file that cannot be backed up either",
       [](SettingsStore& t) {
         // Two obstacles: the directory makes the file unreadable, and a non-empty directory at
         // the backup name keeps it from being moved there.
         stdfs::create_directories(t.file / "inner");
         stdfs::create_directories(t.backup / "occupied");
       },
       {"warning: [Settings] Failed to read settings file: Is a directory (os error 21)",
        "warning: [Settings] Could not back up the unreadable file: Directory not empty (os error 39)",
        "warning: [Settings] Not saving settings in this run, so the only copy of {file} is not lost"},
       [](AppSettings&) {},
       Backup::None,
       true},
      {"a damaged file that cannot be backed up",
       [&](SettingsStore& t) {
         // The same obstacle at the backup name, but now a regular file has to be put there, so
         // the system's error is 21 instead of 39.
         file_with(replace(complete, "\"use_gpu\": false", "\"use_gpu\": 1"))(t);
         stdfs::create_directories(t.backup / "occupied");
       },
       {"warning: [Settings] Failed to parse settings file: invalid type: integer `1`, expected a boolean at "
        "line "
        "32 column 1",
        "warning: [Settings] Could not back up the unreadable file: Is a directory (os error 21)",
        "warning: [Settings] Not saving settings in this run, so the only copy of {file} is not lost",
        "warning: [Settings] Recovered settings; reset 1 field(s) to defaults: use_gpu"},
       [](AppSettings& s) {
         // Recovery still fills the record when the backup failed. Only saving is refused.
         s.language = "fr";
         s.hotkey = "Alt+Space";
       },
       Backup::None,
       true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsStore& t = *this;
    // The clock stands still, so every case uses the same backup name. A backup or obstacle left
    // by the previous case would falsify this one.
    stdfs::remove_all(t.root / "data");
    t.settings = AppSettings{};
    // The previous case ended with a save, which may have logged lines of its own.
    t.log.clear();
    c.arrange(t);
    // Looked up before the load, because the load may move what stands at this path.
    const bool file_was_regular = stdfs::is_regular_file(t.file);
    const std::string original = file_was_regular ? read_all(t.file) : "";

    load_settings_from_disk(t.cell, t.environment);

    AppSettings expected;
    c.expected(expected);
    EXPECT_EQ(t.settings, expected);
    const auto lines = t.log_lines();
    // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), c.log.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string want = c.log[i];
      if (want.empty()) continue;  // the parser's own wording
      // Puts the real paths of this run in place of the markers, at most one of each per line.
      for (const auto& [key, value] :
           {std::pair{"{file}", t.file.string()}, {"{backup}", t.backup.string()}}) {
        if (const auto at = want.find(key); at != std::string::npos)
          want.replace(at, std::strlen(key), value);
      }
      EXPECT_EQ(lines[i], want);
    }
    switch (c.backup) {
      case Backup::None:
        break;
      case Backup::SameBytes:
        // The copy must hold the damaged bytes exactly, not a repaired form of them.
        EXPECT_EQ(read_all(t.backup), original);
        EXPECT_EQ(read_all(t.file), original) << "nothing is written back";
        break;
      case Backup::MovedAside:
        // The content moved along with the directory, which also frees the file's path for the
        // save below.
        EXPECT_TRUE(stdfs::is_directory(t.backup / "inner"));
        break;
    }

    // What happens to the file at the next save.
    const auto saved = save_settings_to_disk(t.cell, t.environment);
    // A refused save reports an I/O error and leaves the only copy alone, whether that is a file
    // or a directory.
    if (c.saves_refused) {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error().kind(), TindlewickError::Kind::Io);
      if (file_was_regular) {
        EXPECT_EQ(read_all(t.file), original);
      } else {
        EXPECT_TRUE(stdfs::is_directory(t.file / "inner"));
      }
    } else {
      ASSERT_TRUE(saved.has_value()) << saved.error().to_string();
      // Once a backup exists or none was needed, the save may replace the file with the record as
      // loaded.
      EXPECT_EQ(read_all(t.file), write_settings_json(t.settings).value());
      if (c.backup == Backup::SameBytes) {
        // The save must not touch the backup, which is now the only place with the damaged bytes.
        EXPECT_EQ(read_all(t.backup), original);
      }
    }
  }
}

TEST_F(SettingsStore, LoadWithoutAUsableDataFolderKeepsTheDefaults) {
  struct Case {
    std::string name;
    std::function<void(SettingsStore&)> arrange;
    std::string log;
  };
  const Case cases[] = {
      {"no data folder",
       [](SettingsStore& t) {
         // Makes the lookup of the folder itself fail, before any path to the file exists.
         t.environment.data_dir = [] {
           return Result<stdfs::path>(
               std::unexpected(TindlewickError::io("Could not find local app data directory")));
         };
       },
       "warning: [Settings] Could not get settings path: IO error: Could not find local app data directory"},
      {"a file in place of the folder",
       [](SettingsStore& t) {
         // Only the parent is created. A plain file then takes the folder's name, so the path
         // cannot be used as a directory.
         stdfs::create_directories(t.data.parent_path());
         write_plain(t.data, "x");
       },
       "warning: [Settings] Could not get settings path: IO error: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsStore& t = *this;
    const auto saved_environment = t.environment;
    stdfs::remove_all(t.root / "data");
    t.log.clear();
    c.arrange(t);
    // Not a default value, so the check after the load also catches a record that was overwritten
    // with defaults.
    t.settings.language = "kept";

    load_settings_from_disk(t.cell, t.environment);

    EXPECT_EQ(t.settings.language, "kept");
    // Exactly one line: without a usable path there is no attempt at a backup or a recovery.
    EXPECT_EQ(t.log_lines(), std::vector<std::string>{c.log});
    t.environment = saved_environment;
  }
}

// Recovery changes only the record in memory. Until something saves, each start meets the same
// damaged file and makes another backup.
TEST_F(SettingsStore, ARecoveredStartLeavesTheDamagedFileAndTheNextStartBacksItUpAgain) {
  stdfs::create_directories(data);
  write_plain(file, R"({"selected_model": "Base", "hotkey": 1})");
  load_settings_from_disk(cell, environment);
  // Moves the second backup to the name ending in 1700000005; without it both loads would use one
  // name.
  clock.advance(std::chrono::seconds(5));
  load_settings_from_disk(cell, environment);

  EXPECT_TRUE(stdfs::exists(backup));
  EXPECT_TRUE(stdfs::exists(data / "settings.json.unreadable-1700000005"));
  // The unusable hotkey did not cost the model, which reads on its own.
  EXPECT_EQ(settings.selected_model, WhisperModelType::Base);
}

TEST_F(SettingsStore, AFileThatLaterLoadsCleanlyMayBeReplacedAgain) {
  // The file cannot be read and its backup name is taken, so the first load ends with saves
  // refused.
  stdfs::create_directories(file / "inner");
  stdfs::create_directories(backup / "occupied");
  load_settings_from_disk(cell, environment);
  // Makes sure the refusal is in force; otherwise the success at the end would prove nothing.
  ASSERT_FALSE(save_settings_to_disk(cell, environment).has_value());

  // The obstacle at the backup name stays. The second load finds no file, so it needs no backup,
  // and that is enough to lift the refusal.
  stdfs::remove_all(file);
  load_settings_from_disk(cell, environment);

  EXPECT_TRUE(save_settings_to_disk(cell, environment).has_value());
}

TEST_F(SettingsStore, BackupNamesCountWholeSecondsAndNeverGoNegative) {
  using std::chrono::system_clock;
  // 1999 milliseconds give 1: the fraction is cut off, not rounded.
  EXPECT_EQ(
      settings_backup_path("/d/settings.json", system_clock::time_point(std::chrono::milliseconds(1'999))),
      stdfs::path("/d/settings.json.unreadable-1"));
  // A clock set before 1970 gives 0, so the name never contains a minus sign.
  EXPECT_EQ(settings_backup_path("/d/settings.json", system_clock::time_point(std::chrono::seconds(-30))),
            stdfs::path("/d/settings.json.unreadable-0"));
  EXPECT_EQ(settings_temp_path("/d/settings.json"), stdfs::path("/d/settings.json.tmp"));
}

TEST_F(SettingsStore, SaveWritesTheWholeRecordAndRecreatesAMissingFolder) {
  settings.vocabulary = {"Tindlewick"};
  ASSERT_TRUE(save_settings_to_disk(cell, environment).has_value());
  // The folder existed at the first save and is gone at the second, so a save must not rely on
  // having created it earlier.
  stdfs::remove_all(root / "data");
  settings.language = "nl";

  ASSERT_TRUE(save_settings_to_disk(cell, environment).has_value());

  EXPECT_EQ(read_all(file), write_settings_json(settings).value());
  // The temporary file has become the settings file and no longer exists under its own name.
  EXPECT_FALSE(stdfs::exists(settings_temp_path(file)));
  EXPECT_EQ(log_lines().back(), "info: [Settings] Saved settings to " + file.string());
}

// Failures are provoked by what stands in the way, not by permission bits, so
// they hold when the suite runs as root.
TEST_F(SettingsStore, AFailedSaveReportsAnIoErrorAndKeepsTheNewValueInMemory) {
  // Each case puts one obstacle in the way of a save. None of them runs a load first, so the
  // errors come from the save itself.
  struct Case {
    std::string name;
    std::function<void(SettingsStore&)> arrange;
    std::string error;  // the display text, or its start
  };
  const Case cases[] = {
      {"no data folder",
       [](SettingsStore& t) {
         t.environment.data_dir = [] {
           return Result<stdfs::path>(
               std::unexpected(TindlewickError::io("Could not find local app data directory")));
         };
       },
       "IO error: Could not find local app data directory"},
      {"a file in place of the folder",
       [](SettingsStore& t) {
         stdfs::create_directories(t.data.parent_path());
         write_plain(t.data, "x");
       },
       "IO error: "},
      {"a directory at the temporary name",
       [](SettingsStore& t) {
         // The temporary name is taken by a directory, so the new text cannot be written. The old
         // file beside it shows what a failed save leaves behind.
         stdfs::create_directories(t.data / "settings.json.tmp");
         write_plain(t.file, "old");
       },
       "IO error: Is a directory (os error 21)"},
      {"a non-empty directory in place of the file",
       [](SettingsStore& t) { stdfs::create_directories(t.file / "inner"); },
       "IO error: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(root / "data");
    SettingsStore& t = *this;
    const auto saved_environment = t.environment;
    c.arrange(t);
    // True only for the case that wrote "old"; the others have no earlier file to protect.
    const bool had_old_file = stdfs::is_regular_file(t.file);
    t.settings.language = "it";

    const auto saved = save_settings_to_disk(t.cell, t.environment);

    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().kind(), TindlewickError::Kind::Io);
    EXPECT_EQ(saved.error().to_string().rfind(c.error, 0), 0u) << saved.error().to_string();
    // A failed save does not roll the record back, so a later save can still write the new value.
    EXPECT_EQ(t.settings.language, "it");
    if (had_old_file) {
      EXPECT_EQ(read_all(t.file), "old");
    }
    if (stdfs::is_directory(t.data)) {
      // A directory that was in the way is not cleaned up by the save, and no other case has one
      // there.
      EXPECT_EQ(stdfs::is_directory(settings_temp_path(t.file)),
                c.name == "a directory at the temporary name");
    }
    t.environment = saved_environment;
  }
}

// A full disk or a failing device at any step of a save: the caller hears the
// system's error, the last good file stays whole and no temporary file is
// left. A damaged file whose backup cannot be written is never replaced.
TEST_F(SettingsStore, AFullOrFailingDiskLosesNeitherTheSavedFileNorADamagedOne) {
  using Step = test_support::FaultyEnv::Step;
  // The environment holds only a pointer to this object, so it has to outlive every save and load
  // below.
  test_support::FaultyEnv files;
  environment.files = &files;
  // Goes through without a fault and leaves the good file that each failing save must preserve.
  ASSERT_TRUE(save_settings_to_disk(cell, environment).has_value());
  const std::string good = read_all(file);

  // A rename error is the sharpest case: the new text has already been written under the temporary
  // name, yet the old file must stay and the temporary one must go.
  const struct {
    Step step;
    int error;
  } cases[] = {{Step::CreateFolders, EIO}, {Step::Create, ENOSPC}, {Step::Write, ENOSPC},
               {Step::Sync, EIO},          {Step::Close, EIO},     {Step::Rename, EIO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    // Clears the previous fault first, so that each case fails at its own step only.
    files.heal();
    files.fail(c.step, c.error);
    // Differs from the language in the good file, so a replaced file would not compare equal.
    settings.language = "it";
    const auto saved = save_settings_to_disk(cell, environment);
    ASSERT_FALSE(saved.has_value());
    // The caller gets the system's own error number, not just a general I/O error.
    EXPECT_EQ(saved.error().os_error(), c.error);
    EXPECT_EQ(read_all(file), good);
    // The folder must list the settings file and nothing else, which rules out a leftover under
    // any name.
    EXPECT_EQ(std::vector<stdfs::path>(stdfs::directory_iterator(data), stdfs::directory_iterator()),
              std::vector<stdfs::path>{file});
  }

  files.heal();
  // Limits the fault to the temporary file of the backup. The settings file's own temporary name
  // does not match, so the save below fails because the backup is missing and not because the disk
  // is full.
  files.fail(Step::Write, ENOSPC, ".unreadable-1700000000.tmp");
  write_plain(file, "{\"language\": ");
  load_settings_from_disk(cell, environment);
  EXPECT_FALSE(save_settings_to_disk(cell, environment).has_value());
  EXPECT_EQ(read_all(file), "{\"language\": ");
  // A backup that was cut short must not appear under the final name, where it would pass for a
  // complete copy.
  EXPECT_FALSE(stdfs::exists(backup));
}

TEST_F(SettingsStore, AFailedSaveAfterAModelChangeIsOnlyLogged) {
  stdfs::create_directories(file / "inner");
  // Gives the caller no result to check; the warning, with the save's error text in it, is how the
  // failure shows.
  save_after_model_change(cell, environment);
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"warning: [Settings] Failed to save after model change: IO error: "
                                     "Is a directory (os error 21)"});
}

TEST_F(SettingsStore, LoadsIntoAndSavesFromTheSharedState) {
  state::AppState state;
  stdfs::create_directories(data);
  // Holds just the two required keys, so the remaining fields come from the defaults.
  write_plain(file, R"({"selected_model": "Medium", "hotkey": "Alt+M"})");

  // The cell is made from the application state here, so the load writes into the record that the
  // rest of the program reads.
  load_settings_from_disk(state::settings_cell(state), environment);
  EXPECT_EQ(state.app_settings.get().selected_model, WhisperModelType::Medium);

  state.app_settings.with([](AppSettings& s) { s.live_typing = true; });
  ASSERT_TRUE(save_settings_to_disk(state::settings_cell(state), environment).has_value());
  // Covers both directions at once: the loaded model and hotkey and the later change must all be
  // in the file.
  EXPECT_EQ(read_settings_text(read_all(file)).value(), state.app_settings.get());
}

TEST_F(SettingsStore, ConcurrentSavesLeaveTheNewestRecordComplete) {
  constexpr int kThreads = 8;
  constexpr int kSavesEach = 25;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i] {
      for (int n = 0; n < kSavesEach; ++n) {
        {
          // Held for the change only. The block ends before the save, which is given the same
          // mutex through the cell; a std::mutex must not be locked twice by one thread.
          std::lock_guard lock(mutex);
          settings.vocabulary.push_back(std::to_string(i) + "-" + std::to_string(n));
        }
        // Saves of different threads overlap, and none of them may fail because another one is
        // using the same temporary name.
        EXPECT_TRUE(save_settings_to_disk(cell, environment).has_value());
      }
    });
  }
  // The record and the file are read without a lock below, so every thread must have finished.
  for (auto& thread : threads) thread.join();

  const auto on_disk = read_settings_text(read_all(file));
  ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
  // Words are only ever added, so the 8 x 25 = 200 entries exist in the newest record alone. An
  // older record written last would hold fewer.
  EXPECT_EQ(on_disk->vocabulary.size(), static_cast<size_t>(kThreads * kSavesEach));
  // Compared with the record in memory because the order of the words depends on how the threads
  // ran.
  EXPECT_EQ(*on_disk, settings);
}

}  // namespace
}  // namespace tindlewick::settings
