#include "fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tindlewick::fs {
namespace {

// Writes all of `data`, resuming after signals and short writes.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::unexpected<AtomicWriteError> fail(AtomicWriteStep step, int os_error,
                                       const std::filesystem::path& temp) {
  ::unlink(temp.c_str());
  return std::unexpected(AtomicWriteError{step, TindlewickError::io_os(os_error)});
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return temp;
}

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            std::string_view contents,
                                                            AtomicWriteOptions options) {
  const std::filesystem::path temp = temp_path_for(target);

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.mode);
  if (fd < 0) {
    // Nothing was created, so there is nothing to remove.
    return std::unexpected(AtomicWriteError{AtomicWriteStep::WriteTemp, TindlewickError::io_os(errno)});
  }
  // O_CREAT's mode is filtered by the umask and ignored for an existing file.
  bool ok = ::fchmod(fd, options.mode) == 0 && write_all(fd, contents) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) return fail(AtomicWriteStep::WriteTemp, error, temp);

  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(AtomicWriteStep::Rename, errno, temp);

  sync_folder(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace tindlewick::fs
