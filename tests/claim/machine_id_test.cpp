/*
 * Checks that a system id, trimmed of surrounding whitespace, becomes a repeatable digest of 64
 * lowercase hex digits, and that reading falls back to a second file.
 */
#include "claim/machine_id.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace tindlewick::claim {
namespace {

const std::string kSystemId = "4f8c2a1b9d7e4c3f8a6b5d4e3f2a1b0c";

TEST(MachineId, IsAStableKeyedDigestThatNeverShowsTheSystemId) {
  auto id = machine_id_from(kSystemId + "\n");
  ASSERT_TRUE(id);
  EXPECT_EQ(id, machine_id_from(" " + kSystemId));
  EXPECT_EQ(id->size(), 64u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id->find(kSystemId), std::string::npos);
  // This id differs from `kSystemId` in its first digit only.
  EXPECT_NE(id, machine_id_from("0f8c2a1b9d7e4c3f8a6b5d4e3f2a1b0c"));
  EXPECT_EQ(machine_id_from(" \n"), std::nullopt);
}

TEST(MachineId, IsReadFromTheFirstUsableFile) {
  test_support::TempDir dir;
  std::ofstream(dir / "empty") << "\n";
  std::ofstream(dir / "dbus") << kSystemId << "\n";
  EXPECT_EQ(read_machine_id(dir / "missing", dir / "dbus"), machine_id_from(kSystemId));
  // A file holding only a line break is passed over just like a missing one.
  EXPECT_EQ(read_machine_id(dir / "empty", dir / "dbus"), machine_id_from(kSystemId));
  EXPECT_EQ(read_machine_id(dir / "missing", dir / "empty"), std::nullopt);
}

}  // namespace
}  // namespace tindlewick::claim
