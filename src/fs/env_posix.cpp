/*
 * Implements Env and its two file types directly on POSIX calls, and turns each failed call into
 * an Io error that carries the system's error number. PosixEnv opens descriptors and hands each to
 * a file object that owns it and closes it when destroyed. Interrupted reads and writes are
 * repeated here, so callers do not see EINTR from them. PosixEnv has no fields, so threads share
 * it without a lock; a file object does keep state and has none.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "fs/env.h"

namespace tindlewick::fs {
namespace {

// The default argument is evaluated at each call, so a bare os_failure() must come straight after
// the failed call, before anything else can change errno.
std::unexpected<TindlewickError> os_failure(int error = errno) {
  return std::unexpected(TindlewickError::io_os(error));
}

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  Result<void> append(std::string_view data) override {
    // write may take only part of the data: if it takes 4 of 10 bytes, the next round offers the
    // remaining 6.
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_failure();
      // A write that takes nothing and reports no error would loop forever.
      if (n == 0) return os_failure(EIO);
      data.remove_prefix(static_cast<std::size_t>(n));
      appended_ += static_cast<std::size_t>(n);
    }
    return {};
  }

  void start_writeback() override {
    // With nothing new the length would be 0, which sync_file_range reads as "to the end of the
    // file". Otherwise only the new part is passed on: with 300 bytes appended and 100 already
    // handed over, 200 bytes from offset 100.
    if (appended_ == written_back_) return;
    ::sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(appended_ - written_back_),
                      SYNC_FILE_RANGE_WRITE);
    written_back_ = appended_;
  }

  Result<void> sync() override {
    if (::fsync(fd_) != 0) return os_failure();
    return {};
  }

  Result<void> close() override {
    // fd_ is cleared before closing, so the destructor cannot close a number the system may have
    // given to another file by then. A second close() finds -1 and succeeds.
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    if (fd >= 0 && ::close(fd) != 0) return os_failure();
    return {};
  }

  Result<mode_t> permissions() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return os_failure();
    // The mask drops the file type bits, so the result compares directly with a mode such as 0600.
    return st.st_mode & 07777;
  }

  Result<void> set_permissions(mode_t mode) override {
    if (::fchmod(fd_, mode) != 0) return os_failure();
    return {};
  }

 private:
  int fd_;
  std::size_t appended_ = 0;
  std::size_t written_back_ = 0;
};

class PosixSequentialFile final : public SequentialFile {
 public:
  explicit PosixSequentialFile(int fd) : fd_(fd) {}
  ~PosixSequentialFile() override { ::close(fd_); }
  PosixSequentialFile(const PosixSequentialFile&) = delete;
  PosixSequentialFile& operator=(const PosixSequentialFile&) = delete;

  Result<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_failure();
      return static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

class PosixEnv final : public Env {
 public:
  Result<std::unique_ptr<WritableFile>> new_writable_file(const std::filesystem::path& path,
                                                          mode_t mode) override {
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return os_failure();
    return std::make_unique<PosixWritableFile>(fd);
  }

  Result<std::unique_ptr<SequentialFile>> new_sequential_file(const std::filesystem::path& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_failure();
    return std::make_unique<PosixSequentialFile>(fd);
  }

  Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return os_failure();
    return {};
  }

  Result<void> remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return os_failure();
    return {};
  }

  Result<void> sync_folder(const std::filesystem::path& folder) override {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_failure();
    const int result = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) return os_failure(error);
    return {};
  }

  Result<void> create_folders(const std::filesystem::path& folder) override {
    std::error_code error;
    // This overload reports through `error` instead of throwing; a folder that exists already sets
    // no error.
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(TindlewickError::io(error));
    return {};
  }

  Result<FileStatus> status(const std::filesystem::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return FileStatus{};
      return os_failure();
    }
    if (S_ISREG(st.st_mode)) return FileStatus{FileKind::Regular, static_cast<std::uint64_t>(st.st_size)};
    return FileStatus{S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other, 0};
  }

  Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder) override {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return os_failure();
    std::vector<std::string> names;
    for (;;) {
      // readdir returns null both at the end and on failure, and only a failure sets errno.
      // Clearing it before each call tells the two apart after the loop.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    // Kept before closedir can change it. A listing that broke off midway is returned as an error,
    // not as a shorter list.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return os_failure(error);
    std::ranges::sort(names);
    return names;
  }
};

}  // namespace

Env& posix_env() {
  // Built on the first call, and only once even when several threads make that call together.
  static PosixEnv env;
  return env;
}

}  // namespace tindlewick::fs
