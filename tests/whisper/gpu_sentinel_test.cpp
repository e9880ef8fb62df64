// The GPU sentinel: its file, its brackets, and overlapping jobs.
#include "whisper/gpu_sentinel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixtures.h"
#include "support/temp_dir.h"

namespace tindlewick::whisper::engine {
namespace {

using test::LogCapture;
using test_support::TempDir;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that is absent or can't be opened gives an empty
// string, so comparing the result with "1" also fails when the marker is missing.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The members initialise in the order they are declared: the path is built from the folder and the
// sentinel from the path, so this order must stay.
class GpuSentinelTest : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path path_ = dir_ / kGpuSentinelFileName;
  GpuSentinel sentinel_{path_, GpuPresence::Available};
};

TEST_F(GpuSentinelTest, WriteLeavesTheSingleByteOneAndClearRemovesIt) {
  sentinel_.write();
  EXPECT_EQ(contents(path_), "1");
  sentinel_.clear();
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(GpuSentinelTest, WriteTruncatesAnOldFile) {
  // The unnamed stream is closed at the end of this statement, so the old bytes are on disk before
  // write() replaces them.
  std::ofstream(path_) << "stale content";
  sentinel_.write();
  EXPECT_EQ(contents(path_), "1");
  sentinel_.clear();
}

TEST_F(GpuSentinelTest, ClearWithoutAFileDoesNothingAndLogsNothing) {
  LogCapture log;
  sentinel_.clear();
  EXPECT_FALSE(fs::exists(path_));
  // A clear with no matching write must leave the count at zero, or the next write and clear pair
  // would start from a wrong count.
  EXPECT_EQ(sentinel_.open_brackets(), 0u);
  EXPECT_TRUE(log.lines().empty());
}

// A preload and a dictation overlap: the first to finish must not remove the
// marker of the one still running on the GPU.
TEST_F(GpuSentinelTest, OverlappingJobsKeepTheFileUntilTheLastEnds) {
  sentinel_.write();  // preload starts
  sentinel_.write();  // dictation starts
  // The count goes 1, 2, 1, 0 through these four calls, and the file may go only at the step to 0.
  sentinel_.clear();  // preload ends
  EXPECT_EQ(contents(path_), "1");
  sentinel_.clear();  // dictation ends
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(GpuSentinelTest, ManyThreadsNeverClearAnotherJobsBracket) {
  // This bracket stays open throughout, so none of the 8 x 20 = 160 inner brackets is ever the
  // last one. A lost update to the count would show as a value other than 1 after the joins, or as
  // a missing file.
  GpuSentinelBracket outer(sentinel_, true);
  std::vector<std::thread> jobs;
  for (int t = 0; t < 8; ++t) {
    jobs.emplace_back([&] {
      for (int i = 0; i < 20; ++i) GpuSentinelBracket job(sentinel_, true);
    });
  }
  for (auto& job : jobs) job.join();
  EXPECT_EQ(sentinel_.open_brackets(), 1u);
  EXPECT_EQ(contents(path_), "1");
}

TEST_F(GpuSentinelTest, BracketWritesOnlyWithGpuOnAndClearsOnFailure) {
  {
    GpuSentinelBracket bracket(sentinel_, false);
    EXPECT_FALSE(fs::exists(path_));
  }
  // The bracket is destroyed while the exception unwinds, before EXPECT_THROW catches it, so both
  // checks below see the state after its destructor.
  EXPECT_THROW(
      {
        GpuSentinelBracket bracket(sentinel_, true);
        EXPECT_TRUE(fs::exists(path_));
        throw std::runtime_error("decode failed");
      },
      std::runtime_error);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(sentinel_.open_brackets(), 0u);
}

// Without a GPU nothing runs on one: a process killed during CPU work must
// not look like a GPU crash at the next start.
TEST(GpuSentinelBracketing, MarksOnlyWorkThatRunsOnAGpu) {
  struct Case {
    GpuPresence gpu;
    bool use_gpu;
    bool marked;
  };
  const std::vector<Case> cases{
      {GpuPresence::Available, true, true},
      {GpuPresence::Available, false, false},
      {GpuPresence::Absent, true, false},
      {GpuPresence::Absent, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "GPU present " << (c.gpu == GpuPresence::Available) << ", use_gpu "
                                    << c.use_gpu);
    // A new folder for each case keeps a marker from one case out of the next.
    TempDir dir;
    const auto path = dir / kGpuSentinelFileName;
    GpuSentinel sentinel(path, c.gpu);
    EXPECT_EQ(sentinel.guards(c.use_gpu), c.marked);
    GpuSentinelBracket bracket(sentinel, c.use_gpu);
    EXPECT_EQ(fs::exists(path), c.marked);
    EXPECT_EQ(sentinel.open_brackets(), c.marked ? 1u : 0u);
  }
}

TEST_F(GpuSentinelTest, AProcessThatDiesInsideABracketLeavesTheFile) {
  // "fast": the child must write into this fixture's folder, not a re-created one.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The abort happens in a forked child and runs no destructors, so nothing clears the marker
  // there. The parent never opens a bracket itself, so the file it finds afterwards can only come
  // from the child.
  EXPECT_DEATH(
      {
        GpuSentinelBracket bracket(sentinel_, true);
        std::abort();
      },
      "");
  EXPECT_EQ(contents(path_), "1");
}

TEST(GpuSentinelFailures, MissingFolderOnlyWarnsAndTheJobGoesOn) {
  TempDir dir;
  GpuSentinel sentinel(dir / "not-yet-created" / kGpuSentinelFileName, GpuPresence::Available);
  LogCapture log;
  {
    GpuSentinelBracket bracket(sentinel, true);
    // The job is counted even though its file could not be written, so its closing clear still
    // balances and the count returns to 0.
    EXPECT_EQ(sentinel.open_brackets(), 1u);
  }
  EXPECT_EQ(sentinel.open_brackets(), 0u);
  EXPECT_EQ(log.count("[GPU Sentinel] Failed to write sentinel file: No such file or directory"), 1u);
  EXPECT_FALSE(fs::exists(dir / "not-yet-created"));
}

TEST(GpuSentinelFailures, NoDataFolderMeansNothingHappens) {
  GpuSentinel sentinel(std::nullopt, GpuPresence::Available);
  LogCapture log;
  sentinel.write();
  sentinel.clear();
  EXPECT_EQ(sentinel.open_brackets(), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST(GpuSentinelPath, LivesInTheApplicationDataFolder) {
  TempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  // The value is copied because the setenv call below may invalidate the pointer that getenv
  // returned.
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const auto path = sentinel_path();
  // The variable is restored before the first ASSERT, which returns from the test on failure and
  // would otherwise leave later tests with the temporary folder.
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, dir.path() / "com.tindlewick.app" / "gpu_inference_active");
  EXPECT_FALSE(fs::exists(dir.path() / "com.tindlewick.app"));  // not created here
}

}  // namespace
}  // namespace tindlewick::whisper::engine
