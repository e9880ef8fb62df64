/*
 * Implements a file system as a map from normalised absolute paths to shared nodes, each a folder
 * or a file with its bytes and mode. Operations take the environment's mutex, resolve paths with
 * `find` and report errno values as the system calls would. Every stored path has its parent
 * folders stored too, and the changing operations rely on that and keep it so. Open files share
 * the node and the mutex, so the environment must outlive them.
 */
#include "support/memory_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tindlewick::test_support {
namespace {

namespace stdfs = std::filesystem;
using Node = MemoryEnv::Node;

// Masks the mode of new files as a process umask would: 0666 becomes 0644.
constexpr mode_t kUmask = 022;

std::unexpected<TindlewickError> os_failure(int error) {
  return std::unexpected(TindlewickError::io_os(error));
}

// The one spelling of a path: absolute, normal, without a trailing "/".
stdfs::path key(const stdfs::path& path) {
  // Joining to "/" makes relative paths absolute and leaves absolute ones as they are. "a/../b/"
  // becomes "/b/", and the next step drops the slash to give "/b".
  stdfs::path normal = (stdfs::path("/") / path).lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

// Holds the node rather than the path, so writing goes on working after the file is renamed or
// removed, as with an open descriptor. After `close`, every operation except
// `start_writeback`-style hints defined elsewhere gives EBADF.
class MemoryWritableFile final : public fs::WritableFile {
 public:
  MemoryWritableFile(std::mutex& mutex, std::shared_ptr<Node> node) : mutex_(mutex), node_(std::move(node)) {}

  Result<void> append(std::string_view data) override {
    if (closed_) return os_failure(EBADF);
    std::lock_guard lock(mutex_);
    // There is no write position: data goes to the current end, even if another handle has emptied
    // or extended the file.
    node_->bytes.append(data);
    return {};
  }
  Result<void> sync() override {
    if (closed_) return os_failure(EBADF);
    return {};
  }
  Result<void> close() override {
    if (closed_) return os_failure(EBADF);
    closed_ = true;
    return {};
  }
  Result<mode_t> permissions() override {
    if (closed_) return os_failure(EBADF);
    std::lock_guard lock(mutex_);
    return node_->mode;
  }
  Result<void> set_permissions(mode_t mode) override {
    if (closed_) return os_failure(EBADF);
    std::lock_guard lock(mutex_);
    node_->mode = mode & 07777;
    return {};
  }

 private:
  std::mutex& mutex_;
  std::shared_ptr<Node> node_;
  bool closed_ = false;
};

class MemorySequentialFile final : public fs::SequentialFile {
 public:
  MemorySequentialFile(std::mutex& mutex, std::shared_ptr<Node> node)
      : mutex_(mutex), node_(std::move(node)) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    std::lock_guard lock(mutex_);
    if (node_->folder) return os_failure(EISDIR);
    // The inner min covers a file that was truncated after earlier reads: offset 10 in a file now
    // 4 bytes long gives 0, the end of the file, instead of wrapping around. With 10 bytes, offset
    // 6 and a buffer of 8, it gives 4.
    const std::size_t n =
        std::min(buffer.size(), node_->bytes.size() - std::min(offset_, node_->bytes.size()));
    if (n > 0) std::memcpy(buffer.data(), node_->bytes.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::mutex& mutex_;
  std::shared_ptr<Node> node_;
  std::size_t offset_ = 0;
};

}  // namespace

// The root must exist from the start, because each lookup begins there.
MemoryEnv::MemoryEnv() { nodes_.emplace(stdfs::path("/"), std::make_shared<Node>(Node{true, 0755, {}})); }

// Walks from the root one name at a time, so that a missing name (ENOENT) can be told from a file
// used as a folder (ENOTDIR). The caller must hold the mutex.
std::shared_ptr<Node> MemoryEnv::find(const stdfs::path& path, int& error) const {
  const stdfs::path target = key(path);
  stdfs::path at = target.root_path();
  std::shared_ptr<Node> node = nodes_.at(at);
  for (const auto& part : target.relative_path()) {
    if (!node->folder) {
      error = ENOTDIR;
      return nullptr;
    }
    at /= part;
    auto it = nodes_.find(at);
    if (it == nodes_.end()) {
      error = ENOENT;
      return nullptr;
    }
    node = it->second;
  }
  error = 0;
  return node;
}

// Returns 0 when the parent exists and is a folder. The root counts as its own parent.
int MemoryEnv::parent_error(const stdfs::path& path) const {
  int error = 0;
  const auto parent = find(key(path).parent_path(), error);
  if (!parent) return error;
  return parent->folder ? 0 : ENOTDIR;
}

Result<std::unique_ptr<fs::WritableFile>> MemoryEnv::new_writable_file(const stdfs::path& path, mode_t mode) {
  std::lock_guard lock(mutex_);
  int error = 0;
  auto node = find(path, error);
  if (node) {
    if (node->folder) return os_failure(EISDIR);
    // Emptied in place, so the mode stays as it was and handles already open see the truncation.
    node->bytes.clear();
  } else {
    if (error == ENOTDIR) return os_failure(error);
    // ENOENT from `find` may mean the file or one of its folders; only a missing file may be
    // created.
    if (const int missing = parent_error(path)) return os_failure(missing);
    node = std::make_shared<Node>(Node{false, static_cast<mode_t>(mode & ~kUmask & 07777), {}});
    nodes_[key(path)] = node;
  }
  return std::make_unique<MemoryWritableFile>(mutex_, std::move(node));
}

// A folder can be opened here; the error comes with the first read, as EISDIR.
Result<std::unique_ptr<fs::SequentialFile>> MemoryEnv::new_sequential_file(const stdfs::path& path) {
  std::lock_guard lock(mutex_);
  int error = 0;
  auto node = find(path, error);
  if (!node) return os_failure(error);
  return std::make_unique<MemorySequentialFile>(mutex_, std::move(node));
}

Result<void> MemoryEnv::rename_file(const stdfs::path& from, const stdfs::path& to) {
  std::lock_guard lock(mutex_);
  int error = 0;
  auto moved = find(from, error);
  if (!moved) return os_failure(error);
  if (const int missing = parent_error(to)) return os_failure(missing);
  const stdfs::path source = key(from);
  const stdfs::path target = key(to);
  // Returns before the checks below, which would refuse a non-empty folder renamed to itself with
  // ENOTEMPTY.
  if (source == target) return {};
  // An existing target is replaced only by the same kind of node, and a folder only when it is
  // empty.
  if (auto replaced = find(to, error)) {
    if (replaced->folder && !moved->folder) return os_failure(EISDIR);
    if (!replaced->folder && moved->folder) return os_failure(ENOTDIR);
    if (replaced->folder && !list_folder_locked(target).empty()) return os_failure(ENOTEMPTY);
  }
  // A folder cannot move into itself, as "/a" to "/a/b". The added slash keeps "/ab" from looking
  // like a path inside "/a".
  if (moved->folder && key(to).native().starts_with(source.native() + "/")) return os_failure(EINVAL);
  // The node and, for a folder, everything under it move to the new name.
  std::vector<std::pair<stdfs::path, std::shared_ptr<Node>>> carried;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    const auto& name = it->first.native();
    if (name == source.native() || name.starts_with(source.native() + "/")) {
      // Swaps the leading part of the name: moving "/a" to "/x" turns "/a/b.txt" into "/x/b.txt".
      carried.emplace_back(target.native() + name.substr(source.native().size()), it->second);
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  // Inserted after the scan, so it cannot meet the new names. A replaced file's node lives on for
  // as long as a handle holds it.
  for (auto& [name, node] : carried) nodes_[name] = std::move(node);
  return {};
}

Result<void> MemoryEnv::remove_file(const stdfs::path& path) {
  std::lock_guard lock(mutex_);
  int error = 0;
  auto node = find(path, error);
  if (!node) return os_failure(error);
  if (node->folder) return os_failure(EISDIR);
  nodes_.erase(key(path));
  return {};
}

Result<void> MemoryEnv::sync_folder(const stdfs::path& folder) {
  std::lock_guard lock(mutex_);
  int error = 0;
  auto node = find(folder, error);
  if (!node) return os_failure(error);
  if (!node->folder) return os_failure(ENOTDIR);
  return {};
}

Result<void> MemoryEnv::create_folders(const stdfs::path& folder) {
  std::lock_guard lock(mutex_);
  const stdfs::path target = key(folder);
  stdfs::path at = target.root_path();
  for (const auto& part : target.relative_path()) {
    at /= part;
    auto it = nodes_.find(at);
    if (it == nodes_.end()) {
      // Once one folder had to be created nothing can exist below it, so a call that fails with
      // ENOTDIR has created nothing.
      nodes_.emplace(at, std::make_shared<Node>(Node{true, 0755, {}}));
    } else if (!it->second->folder) {
      return os_failure(ENOTDIR);
    }
  }
  return {};
}

Result<fs::FileStatus> MemoryEnv::status(const stdfs::path& path) {
  std::lock_guard lock(mutex_);
  int error = 0;
  auto node = find(path, error);
  if (!node) {
    // A missing path is a successful answer with a default status; a file in the middle of the
    // path is an error.
    if (error == ENOENT) return fs::FileStatus{};
    return os_failure(error);
  }
  if (node->folder) return fs::FileStatus{fs::FileKind::Folder, 0};
  return fs::FileStatus{fs::FileKind::Regular, node->bytes.size()};
}

Result<std::vector<std::string>> MemoryEnv::list_folder(const stdfs::path& folder) {
  std::lock_guard lock(mutex_);
  int error = 0;
  auto node = find(folder, error);
  if (!node) return os_failure(error);
  if (!node->folder) return os_failure(ENOTDIR);
  return list_folder_locked(key(folder));
}

// Expects the mutex to be held and `folder` in the form `key` gives. `rename_file` calls it under
// its own lock, where `list_folder` would lock the mutex a second time.
std::vector<std::string> MemoryEnv::list_folder_locked(const stdfs::path& folder) const {
  std::vector<std::string> names;
  for (const auto& [name, node] : nodes_)
    if (name != folder && name.parent_path() == folder) names.push_back(name.filename().string());
  std::ranges::sort(names);
  return names;
}

// An empty file gives an empty string, while a missing path or a folder gives nothing.
std::optional<std::string> MemoryEnv::contents(const stdfs::path& path) const {
  std::lock_guard lock(mutex_);
  int error = 0;
  auto node = find(path, error);
  if (!node || node->folder) return std::nullopt;
  return node->bytes;
}

}  // namespace tindlewick::test_support
