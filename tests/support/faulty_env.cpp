/*
 * Puts a failure check in front of the calls it forwards to a base environment. Each checked
 * operation passes its step and path to `attempt`, which counts it and looks for a matching rule;
 * on a match the caller gets that error, otherwise the base does the work. The file objects handed
 * out hold a reference to the environment and ask it again for their own steps, so rules added
 * after a file is opened still affect it. The environment must therefore outlive its files.
 */
#include "support/faulty_env.h"

namespace tindlewick::test_support {
namespace {

using Step = FaultyEnv::Step;

std::unexpected<TindlewickError> os_failure(int error) {
  return std::unexpected(TindlewickError::io_os(error));
}

class FaultyWritableFile final : public fs::WritableFile {
 public:
  FaultyWritableFile(FaultyEnv& env, std::filesystem::path path, std::unique_ptr<fs::WritableFile> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}

  Result<void> append(std::string_view data) override {
    // On failure the first half still reaches the base file, rounded down: 7 bytes leave 3. The
    // caller sees an error and a file with a torn tail.
    if (const int error = env_.attempt(Step::Write, path_)) {
      (void)base_->append(data.substr(0, data.size() / 2));
      return os_failure(error);
    }
    return base_->append(data);
  }
  void start_writeback() override { base_->start_writeback(); }
  Result<void> sync() override {
    if (const int error = env_.attempt(Step::Sync, path_)) return os_failure(error);
    return base_->sync();
  }
  Result<void> close() override {
    // The base file is closed before the rule is checked, so an injected close failure does not
    // leave it open. The injected error takes precedence over the base's own result.
    auto closed = base_->close();
    if (const int error = env_.attempt(Step::Close, path_)) return os_failure(error);
    return closed;
  }
  Result<mode_t> permissions() override { return base_->permissions(); }
  Result<void> set_permissions(mode_t mode) override {
    if (const int error = env_.attempt(Step::SetPermissions, path_)) return os_failure(error);
    return base_->set_permissions(mode);
  }

 private:
  FaultyEnv& env_;
  std::filesystem::path path_;
  std::unique_ptr<fs::WritableFile> base_;
};

class FaultySequentialFile final : public fs::SequentialFile {
 public:
  FaultySequentialFile(FaultyEnv& env, std::filesystem::path path, std::unique_ptr<fs::SequentialFile> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    if (const int error = env_.attempt(Step::Read, path_)) return os_failure(error);
    return base_->read(buffer);
  }

 private:
  FaultyEnv& env_;
  std::filesystem::path path_;
  std::unique_ptr<fs::SequentialFile> base_;
};

}  // namespace

void FaultyEnv::fail(Step step, int error, std::string name_suffix) {
  std::lock_guard lock(mutex_);
  // Rules add up rather than replace each other, and the earliest match wins. After `fail(Write,
  // EIO, ".tmp")` and `fail(Write, ENOSPC)`, a write to "a.tmp" gives EIO and one to "a.json"
  // gives ENOSPC.
  rules_.push_back({step, error, std::move(name_suffix)});
}

void FaultyEnv::fix_permissions(mode_t bits) {
  std::lock_guard lock(mutex_);
  fixed_permissions_ = bits;
  rules_.push_back({Step::SetPermissions, EPERM, ""});
}

void FaultyEnv::heal() {
  std::lock_guard lock(mutex_);
  rules_.clear();
  // Clearing the list also removed the EPERM rule, so it is put back while permissions are fixed.
  // The call counts are left alone.
  if (fixed_permissions_) rules_.push_back({Step::SetPermissions, EPERM, ""});
}

int FaultyEnv::calls(Step step) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(step);
  return it == calls_.end() ? 0 : it->second;
}

int FaultyEnv::attempt(Step step, const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  // Counted before the rules are searched, so refused attempts are included.
  ++calls_[step];
  const std::string name = path.filename().string();
  for (const auto& rule : rules_)
    if (rule.step == step && name.ends_with(rule.name_suffix)) return rule.error;
  return 0;
}

Result<std::unique_ptr<fs::WritableFile>> FaultyEnv::new_writable_file(const std::filesystem::path& path,
                                                                       mode_t mode) {
  if (const int error = attempt(Step::Create, path)) return os_failure(error);
  auto file = TW_TRY(base_.new_writable_file(path, mode));
  std::optional<mode_t> fixed;
  {
    std::lock_guard lock(mutex_);
    fixed = fixed_permissions_;
  }
  // Applied to the base file before it is wrapped. Through the wrapper, the EPERM rule would
  // refuse this change, and it would count as an attempt by the caller.
  if (fixed) TW_TRY(file->set_permissions(*fixed));
  return std::make_unique<FaultyWritableFile>(*this, path, std::move(file));
}

Result<std::unique_ptr<fs::SequentialFile>> FaultyEnv::new_sequential_file(
    const std::filesystem::path& path) {
  // Opening counts as a Read step too, so opening a file and reading it once makes
  // `calls(Step::Read)` 2, and a Read rule already fails the open.
  if (const int error = attempt(Step::Read, path)) return os_failure(error);
  auto file = TW_TRY(base_.new_sequential_file(path));
  return std::make_unique<FaultySequentialFile>(*this, path, std::move(file));
}

Result<void> FaultyEnv::rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (const int error = attempt(Step::Rename, from)) return os_failure(error);
  return base_.rename_file(from, to);
}

Result<void> FaultyEnv::remove_file(const std::filesystem::path& path) {
  if (const int error = attempt(Step::Remove, path)) return os_failure(error);
  return base_.remove_file(path);
}

Result<void> FaultyEnv::sync_folder(const std::filesystem::path& folder) {
  if (const int error = attempt(Step::SyncFolder, folder)) return os_failure(error);
  return base_.sync_folder(folder);
}

Result<void> FaultyEnv::create_folders(const std::filesystem::path& folder) {
  if (const int error = attempt(Step::CreateFolders, folder)) return os_failure(error);
  return base_.create_folders(folder);
}

Result<fs::FileStatus> FaultyEnv::status(const std::filesystem::path& path) {
  if (const int error = attempt(Step::Status, path)) return os_failure(error);
  return base_.status(path);
}

Result<std::vector<std::string>> FaultyEnv::list_folder(const std::filesystem::path& folder) {
  if (const int error = attempt(Step::List, folder)) return os_failure(error);
  return base_.list_folder(folder);
}

}  // namespace tindlewick::test_support
