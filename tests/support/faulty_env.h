#pragma once
// An fs::Env over the real file system that fails chosen steps on demand, the
// way a full disk (ENOSPC), a dying device (EIO) or a rename across file
// systems (EXDEV) fails them, and counts every step it was asked to take.
// A failing write first writes half of its data, as a full disk does.
// Thread-safe.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fs/env.h"

namespace tindlewick::test_support {

class FaultyEnv final : public fs::Env {
 public:
  enum class Step {
    Create,
    Write,
    Sync,
    Close,
    SetPermissions,
    Read,
    Rename,
    Remove,
    SyncFolder,
    CreateFolders,
    Status,
    List,
  };

  explicit FaultyEnv(fs::Env& base = fs::posix_env()) : base_(base) {}

  // From now on `step` fails with `error` for every path (the source, for a
  // rename) whose file name ends with `name_suffix` (empty: every path).
  void fail(Step step, int error, std::string name_suffix = "");
  // Imitates a file system with fixed permissions (vfat or exfat mounted for
  // another owner, FUSE without chmod): every file it creates gets `bits` and
  // every change of permissions is refused with EPERM.
  void fix_permissions(mode_t bits);
  // Stops all failures (fixed permissions stay).
  void heal();
  // How many times `step` was attempted, failed or not.
  int calls(Step step) const;

  Result<std::unique_ptr<fs::WritableFile>> new_writable_file(const std::filesystem::path& path,
                                                              mode_t mode) override;
  Result<std::unique_ptr<fs::SequentialFile>> new_sequential_file(const std::filesystem::path& path) override;
  Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> remove_file(const std::filesystem::path& path) override;
  Result<void> sync_folder(const std::filesystem::path& folder) override;
  Result<void> create_folders(const std::filesystem::path& folder) override;
  Result<fs::FileStatus> status(const std::filesystem::path& path) override;
  Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder) override;

  // Counts `step` and returns the error it must fail with, or 0. Used by the
  // file objects too.
  int attempt(Step step, const std::filesystem::path& path);

 private:
  struct Rule {
    Step step;
    int error;
    std::string name_suffix;
  };

  fs::Env& base_;
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;                  // guarded by mutex_
  std::optional<mode_t> fixed_permissions_;  // guarded by mutex_
  std::map<Step, int> calls_;                // guarded by mutex_
};

}  // namespace tindlewick::test_support
