#pragma once
// A fresh folder under the system temporary directory, removed with its
// contents when the object goes away.

#include <filesystem>
#include <string>

namespace tindlewick::test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tindlewick::test_support
