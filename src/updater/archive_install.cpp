#include "updater/archive_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/logging.h"

namespace tindlewick::updater {
namespace {

namespace fs = std::filesystem;

TW_LOGGER("tindlewick_lib::updater");

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string os_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

// The components of a relative path, "." and empty components dropped.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// The components of an entry path, or nothing when the path is absolute or
// has a ".." component.
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  auto parts = components(path);
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return std::nullopt;
  return parts;
}

// Whether the symbolic link at `link` (components inside the folder) with
// target `target` stays inside the folder, read without touching the disk.
// It cannot see links that the target passes through: follow_link does,
// once the whole tree is on disk.
bool link_stays_inside(const std::vector<std::string>& link, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string> at(link.begin(), link.end() - 1);
  for (const auto& part : components(target)) {
    if (part != "..") {
      at.push_back(part);
    } else if (at.empty()) {
      return false;
    } else {
      at.pop_back();
    }
  }
  return true;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

enum class LinkEnd { Inside, Outside, TooDeep };

// Where the extracted symbolic link at `link` (components below `root`)
// leads, followed on disk as the kernel follows it: each link met on the way
// is read and its target walked in its place, so "e -> d/l/.." with
// "d/l -> .." is seen to leave `root`. Components that do not exist are
// walked as written, so a link to a missing file outside is caught too.
LinkEnd follow_link(const fs::path& root, const std::vector<std::string>& link) {
  // As many as Linux follows in one lookup.
  constexpr int kMaxLinks = 40;
  std::vector<std::string> at;
  std::vector<std::string> pending(link.rbegin(), link.rend());  // the next component last
  int followed = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      if (at.empty()) return LinkEnd::Outside;
      at.pop_back();
      continue;
    }
    at.push_back(std::move(part));
    const fs::path here = root / joined(at);
    struct stat info {};
    if (::lstat(here.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    if (++followed > kMaxLinks) return LinkEnd::TooDeep;
    std::error_code ec;
    const fs::path target = fs::read_symlink(here, ec);
    if (ec || target.empty() || target.is_absolute()) return LinkEnd::Outside;
    at.pop_back();
    const auto parts = components(target.native());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  }
  return LinkEnd::Inside;
}

// Refuses an extracted tree holding a symbolic link that leads out of it or
// cannot be followed to its end.
Result<void> check_extracted_links(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    const std::string path = it->path().lexically_relative(root).string();
    switch (follow_link(root, components(path))) {
      case LinkEnd::Inside:
        break;
      case LinkEnd::Outside:
        return std::unexpected(
            TindlewickError::io(fmt::format("the archive entry {} links outside the install folder", path)));
      case LinkEnd::TooDeep:
        return std::unexpected(
            TindlewickError::io(fmt::format("the archive entry {} is a chain of too many links", path)));
    }
  }
  if (ec)
    return std::unexpected(
        TindlewickError::io(fmt::format("could not check the extracted files: {}", ec.message())));
  return {};
}

void sync_path(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Flushes the staged files and folders to disk before they replace the
// install, so a power cut after the swap cannot leave empty files behind.
void sync_folder(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) continue;
    sync_path(it->path(), it->is_directory(ec) ? O_DIRECTORY : 0);
  }
  sync_path(folder, O_DIRECTORY);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) log().warn("[Updater] could not remove {}: {}", path.string(), ec.message());
}

Result<fs::path> make_staging(const fs::path& install_dir) {
  std::string pattern =
      (install_dir.parent_path() / ("." + install_dir.filename().string() + ".staging-XXXXXX"));
  if (::mkdtemp(pattern.data()) == nullptr)
    return std::unexpected(TindlewickError::io(fmt::format(
        "could not create the staging folder beside {}: {}", install_dir.string(), os_text(errno))));
  return fs::path(pattern);
}

// Swaps the staged tree in. After success the old tree is at `staging`.
Result<void> swap_in(const fs::path& staging, const fs::path& install_dir) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS)
    return std::unexpected(
        TindlewickError::io(fmt::format("could not swap in the new version: {}", os_text(errno))));
  // A file system without atomic exchange: two renames, undone on failure.
  fs::path aside = staging;
  aside += ".old";
  if (::rename(install_dir.c_str(), aside.c_str()) != 0)
    return std::unexpected(
        TindlewickError::io(fmt::format("could not move the old version aside: {}", os_text(errno))));
  if (::rename(staging.c_str(), install_dir.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), install_dir.c_str());
    return std::unexpected(
        TindlewickError::io(fmt::format("could not move the new version in: {}", os_text(error))));
  }
  ::rename(aside.c_str(), staging.c_str());
  return {};
}

}  // namespace

Result<void> extract_archive(std::string_view bytes, const fs::path& into, const ExtractLimits& limits) {
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return std::unexpected(TindlewickError::io("libarchive could not start"));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // No owner, no set-user-id bits; refuse to write through symbolic links or
  // to paths with "..", whatever the checks below let through.
  archive_write_disk_set_options(writer.get(),
                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return std::unexpected(
        TindlewickError::io(fmt::format("the archive is damaged: {}", archive_error_string(reader.get()))));

  const auto damaged = [&](archive* a) {
    const char* text = archive_error_string(a);
    return std::unexpected(
        TindlewickError::io(fmt::format("the archive is damaged: {}", text ? text : "unknown error")));
  };
  std::size_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return damaged(reader.get());
    if (++entries > limits.max_entries)
      return std::unexpected(
          TindlewickError::io(fmt::format("the archive has more than {} entries", limits.max_entries)));
    const char* raw_path = archive_entry_pathname(entry);
    const std::string path = raw_path ? raw_path : "";
    auto parts = safe_components(path);
    if (!parts)
      return std::unexpected(
          TindlewickError::io(fmt::format("the archive entry {} leaves the install folder", path)));
    if (parts->empty()) continue;  // the folder itself ("./")
    if (archive_entry_hardlink(entry) != nullptr)
      return std::unexpected(TindlewickError::io(fmt::format("the archive entry {} is a hard link", path)));
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(*parts, target))
        return std::unexpected(
            TindlewickError::io(fmt::format("the archive entry {} links outside the install folder", path)));
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected(
          TindlewickError::io(fmt::format("the archive entry {} is a device or special file", path)));
    }
    if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_total_bytes - total)
      return std::unexpected(TindlewickError::io(
          fmt::format("the archive unpacks to more than {} bytes", limits.max_total_bytes)));

    archive_entry_set_pathname(entry, (into / joined(*parts)).c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return std::unexpected(TindlewickError::io(
          fmt::format("could not write {}: {}", path, archive_error_string(writer.get()))));
    if (type == AE_IFREG) {
      for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (read == ARCHIVE_EOF) break;
        if (read != ARCHIVE_OK && read != ARCHIVE_WARN) return damaged(reader.get());
        if (size > limits.max_total_bytes - total)
          return std::unexpected(TindlewickError::io(
              fmt::format("the archive unpacks to more than {} bytes", limits.max_total_bytes)));
        total += size;
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
          return std::unexpected(TindlewickError::io(
              fmt::format("could not write {}: {}", path, archive_error_string(writer.get()))));
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return std::unexpected(TindlewickError::io(
          fmt::format("could not write {}: {}", path, archive_error_string(writer.get()))));
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK)
    return std::unexpected(TindlewickError::io(
        fmt::format("could not finish the extraction: {}", archive_error_string(writer.get()))));
  return check_extracted_links(into);
}

Result<void> install_archive(std::string_view archive, const fs::path& install_dir,
                             const std::string& executable_name, const ExtractLimits& limits) {
  std::error_code ec;
  if (!fs::is_regular_file(install_dir / kInstallMarker, ec))
    return std::unexpected(TindlewickError::io(
        fmt::format("{} is not an installed copy (it has no {})", install_dir.string(), kInstallMarker)));
  const auto staging = TW_TRY(make_staging(install_dir));
  const auto fail = [&](TindlewickError reason) {
    remove_quietly(staging);
    return std::unexpected(std::move(reason));
  };
  if (auto extracted = extract_archive(archive, staging, limits); !extracted) return fail(extracted.error());
  if (!fs::is_regular_file(staging / kInstallMarker, ec))
    return fail(TindlewickError::io(fmt::format("the archive has no {}", kInstallMarker)));
  struct stat program {};
  const auto program_path = staging / executable_name;
  if (::lstat(program_path.c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
      (program.st_mode & S_IXUSR) == 0)
    return fail(TindlewickError::io(fmt::format("the archive has no executable {}", executable_name)));
  ::chmod(staging.c_str(), 0755);
  sync_folder(staging);
  if (auto swapped = swap_in(staging, install_dir); !swapped) return fail(swapped.error());
  sync_path(install_dir.parent_path(), O_DIRECTORY);
  remove_quietly(staging);
  return {};
}

}  // namespace tindlewick::updater
