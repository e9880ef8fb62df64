/*
 * Reads a file, a folder and a missing path in a fresh temporary folder, expecting the exact bytes
 * from the first and the system's error from the others.
 */
#include "fs/read_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace tindlewick::fs {
namespace {

using test_support::TempDir;

TEST(ReadFile, ReturnsEveryByteOrTheSystemError) {
  TempDir dir;
  // The length keeps the bytes after the NUL.
  const std::string bytes("a\0\xFF\n", 4);
  std::ofstream(dir / "f", std::ios::binary) << bytes;
  std::filesystem::create_directory(dir / "d");

  EXPECT_EQ(read_file(dir / "f").value(), bytes);
  EXPECT_EQ(read_file(dir / "d").error().to_string(), "IO error: Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir / "missing").error().os_error(), ENOENT);
}

}  // namespace
}  // namespace tindlewick::fs
