/*
 * Runs parse_lfs_pointer() over a table of texts: the first line that starts with "oid sha256:"
 * decides, and it must hold exactly 64 hex digits, or there is no digest.
 */
#include "download/lfs_pointer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tindlewick::download {
namespace {

TEST(LfsPointerTest, ReadsTheFirstOidLineOnly) {
  const std::string sha(64, 'a');
  // Upper-case digits are accepted and come back as written, without the spaces and the carriage
  // return around them.
  const std::string upper_sha(64, 'F');
  struct Case {
    std::string text;
    std::optional<std::string> digest;
  } cases[] = {
      {"version x\noid sha256:" + sha + "\nsize 1\n", sha},
      {"oid sha256:  " + upper_sha + " \r\nsize 1", upper_sha},
      {"oid sha256:" + sha, sha},
      {"version x\nsize 1\n", std::nullopt},
      {"oid sha256:" + sha.substr(1) + "\n", std::nullopt},
      {"oid sha256:" + sha + "0\n", std::nullopt},
      {"oid sha256:" + sha.substr(1) + "z\n", std::nullopt},
      {" oid sha256:" + sha + "\n", std::nullopt},
      {"oid sha256:bad\noid sha256:" + sha + "\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_lfs_pointer(c.text), c.digest) << c.text;
  }
}

}  // namespace
}  // namespace tindlewick::download
