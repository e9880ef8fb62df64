#include "fs/read_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace tindlewick::fs {
namespace {

using test_support::TempDir;

TEST(ReadFile, ReturnsEveryByteOrTheSystemError) {
  TempDir dir;
  const std::string bytes("a\0\xFF\n", 4);
  std::ofstream(dir / "f", std::ios::binary) << bytes;
  std::filesystem::create_directory(dir / "d");

  EXPECT_EQ(read_file(dir / "f").value(), bytes);
  EXPECT_EQ(read_file(dir / "d").error().to_string(), "IO error: Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "missing").error().os_error(), ENOENT);
}

TEST(ReadFile, TellsWellFormedUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace tindlewick::fs
