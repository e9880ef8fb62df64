#pragma once
// Whole-file reads and writes for test fixtures (plain, not atomic).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace tindlewick::test_support {

// The file's bytes; empty when it cannot be read.
inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file and writes `bytes`.
inline void write_plain(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace tindlewick::test_support
