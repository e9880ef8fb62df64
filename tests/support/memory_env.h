#pragma once
// An fs::Env that keeps its files and folders in memory, failing where the
// system would and with the same error numbers (ENOENT, ENOTDIR, EISDIR,
// ENOTEMPTY), so a test of an area's file handling runs without a disk and can
// see every file it left behind. Paths are taken as written (made absolute
// against "/"); only "/" exists at first. Symbolic links are not modelled.
// New files get `mode` with the umask 022 applied.
// Thread-safe; an open file keeps its content when it is renamed or removed,
// as an open descriptor does. The env must outlive the files it opened.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fs/env.h"

namespace tindlewick::test_support {

class MemoryEnv final : public fs::Env {
 public:
  MemoryEnv();

  Result<std::unique_ptr<fs::WritableFile>> new_writable_file(const std::filesystem::path& path,
                                                              mode_t mode) override;
  Result<std::unique_ptr<fs::SequentialFile>> new_sequential_file(const std::filesystem::path& path) override;
  Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> remove_file(const std::filesystem::path& path) override;
  Result<void> sync_folder(const std::filesystem::path& folder) override;
  Result<void> create_folders(const std::filesystem::path& folder) override;
  Result<fs::FileStatus> status(const std::filesystem::path& path) override;
  Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder) override;

  // The content of the regular file at `path`, if there is one.
  std::optional<std::string> contents(const std::filesystem::path& path) const;

  // One file or folder. Shared with the file objects open on it.
  struct Node {
    bool folder = false;
    mode_t mode = 0;
    std::string bytes;  // guarded by the env's mutex
  };

 private:
  // The node at `path`, or the error number of a lookup that fails: ENOENT
  // when it or a folder above it is missing, ENOTDIR when a parent is a file.
  std::shared_ptr<Node> find(const std::filesystem::path& path, int& error) const;
  // ENOENT/ENOTDIR for a missing or non-folder parent of `path`, else 0.
  int parent_error(const std::filesystem::path& path) const;
  // The sorted names under the folder `folder` (its key). Caller holds mutex_.
  std::vector<std::string> list_folder_locked(const std::filesystem::path& folder) const;

  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Node>> nodes_;  // guarded by mutex_
};

}  // namespace tindlewick::test_support
