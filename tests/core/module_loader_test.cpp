// Modules of our own: the loader names the module and the reason for every
// file that cannot serve as one, and a LateObject is made once however many
// threads ask for it first, its failure kept for every later caller.

#include "core/module_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <vector>

#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace tindlewick {
namespace {

using ::testing::HasSubstr;

TEST(ModuleLoader, ModulesLieBesideTheRunningProgram) {
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  const std::filesystem::path program(std::string(exe, static_cast<std::size_t>(length)));
  EXPECT_EQ(module_beside_program("tindlewick-curl.so"), program.parent_path() / "tindlewick-curl.so");
}

TEST(ModuleLoader, FindsTheEntryOfALibraryAndSaysWhyAFileCannotServe) {
  test_support::TempDir dir;
  test_support::write_plain(dir / "notes.so", "not a library\n");
  struct Case {
    std::string what;
    std::filesystem::path path;
    const char* entry;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"missing",
       dir / "tindlewick-audio.so",
       "entry",
       {"Cannot load the audio module " + (dir / "tindlewick-audio.so").string(), "No such file"}},
      {"not a library",
       dir / "notes.so",
       "entry",
       {"Cannot load the audio module " + (dir / "notes.so").string()}},
      {"no entry",
       "libm.so.6",
       "tindlewick_audio_v1",
       {"The audio module libm.so.6 has no entry tindlewick_audio_v1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto loaded = load_module_entry(c.path, "audio", c.entry);
    ASSERT_FALSE(loaded.has_value());
    for (const auto& part : c.said) EXPECT_THAT(loaded.error().to_string(), HasSubstr(part));
  }
  // A library that has the entry gives that very symbol.
  using Cos = double (*)(double);
  const auto cos = load_module_entry_as<Cos>("libm.so.6", "audio", "cos");
  ASSERT_TRUE(cos.has_value()) << cos.error().to_string();
  EXPECT_DOUBLE_EQ((*cos)(0.0), 1.0);
}

// Every thread asks before the first make has returned: the object is made
// once and every thread gets that one object, or that one failure.
TEST(LateObject, IsMadeOnceForManyFirstCallersAndKeepsItsFailure) {
  constexpr int kThreads = 8;
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing" : "made");
    std::atomic<int> makes{0};
    std::latch asking(kThreads);
    LateObject<int> late([&]() -> Result<std::unique_ptr<int>> {
      ++makes;
      asking.wait();
      if (fails) return std::unexpected(TindlewickError::io("Cannot load the test module"));
      return std::make_unique<int>(42);
    });
    std::vector<std::future<Result<int*>>> got;
    for (int i = 0; i < kThreads; ++i)
      got.push_back(std::async(std::launch::async, [&] {
        asking.count_down();
        return late.get();
      }));
    std::vector<Result<int*>> results;
    for (auto& one : got) results.push_back(one.get());
    results.push_back(late.get());
    EXPECT_EQ(makes.load(), 1);
    for (const auto& result : results) {
      if (fails) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "Cannot load the test module");
      } else {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, *results.front());
        EXPECT_EQ(**result, 42);
      }
    }
  }
}

}  // namespace
}  // namespace tindlewick
