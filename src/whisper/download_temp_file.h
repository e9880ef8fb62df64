#pragma once
// The temporary file of a download: a fresh name for it, and the guard that
// deletes it unless the download moved it into place.

#include <filesystem>
#include <string>

namespace tindlewick::whisper::download {

// Owns the path of a partial download and deletes the file when it goes away
// still armed (a failed deletion is only logged).
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  void disarm() { armed_ = false; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool armed_ = true;
};

}  // namespace tindlewick::whisper::download
