/*
 * Reads a file to its end through plain descriptor calls, and builds the name under which a
 * damaged file is set aside.
 */
#include "fs/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tindlewick::fs {

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(TindlewickError::io_os(errno));
  std::string bytes;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the read error is saved first; the bytes gathered so far are
      // dropped.
      const int error = errno;
      ::close(fd);
      return std::unexpected(TindlewickError::io_os(error));
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::filesystem::path unreadable_copy_path(const std::filesystem::path& file,
                                           std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::filesystem::path kept = file;
  // += extends the file name, where /= would add a folder level. settings.json at 1700000000.9 s
  // becomes settings.json.unreadable-1700000000.
  kept += ".unreadable-" + std::to_string(seconds < 0 ? 0 : seconds);
  return kept;
}

}  // namespace tindlewick::fs
