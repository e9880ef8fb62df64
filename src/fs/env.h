#pragma once
// The program's narrow view of the file system for the files it must not lose
// (settings, the install id, model files): creating and writing a file,
// reading one in order, syncing, renaming, removing, and syncing a folder;
// and around them creating folders, asking what a path is, and listing a
// folder.
// Everything that replaces such a file goes through an Env, so tests can hand
// in one that makes a single step fail (a full disk at a write, an I/O error at
// a sync, a rename across file systems) and check that nothing is lost.
//
// posix_env() is the real one (env_posix.cpp); tests wrap it in
// test_support::FaultyEnv. Every error is an Io error carrying the system's
// error number (TindlewickError::io_os).
//
// Thread safety: an Env may be used from any thread at once. A file object
// belongs to one thread at a time.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tindlewick::fs {

// A file open for writing. Closed (errors ignored) when destroyed unless
// close() was called.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all of `data` at the end of what was written so far.
  virtual Result<void> append(std::string_view data) = 0;
  // Asks the system to start writing the appended data to the disk without
  // waiting for it, so a later sync has less to do. A hint: errors show at
  // sync().
  virtual void start_writeback() {}
  // Returns once the content is on stable storage.
  virtual Result<void> sync() = 0;
  virtual Result<void> close() = 0;
  // The file's permission bits (the low 12 bits of its mode).
  virtual Result<mode_t> permissions() = 0;
  virtual Result<void> set_permissions(mode_t mode) = 0;
};

// A file open for reading from its start.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;

  // Reads up to buffer.size() bytes; 0 at the end of the file.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;
};

// What a path names, its symbolic links followed.
enum class FileKind { Missing, Regular, Folder, Other };

struct FileStatus {
  FileKind kind = FileKind::Missing;
  // The size in bytes of a regular file; 0 for every other kind.
  std::uint64_t size = 0;
  bool operator==(const FileStatus&) const = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens `path` for writing, creating it with `mode` (filtered by the umask)
  // or truncating an existing file, whose mode stays as it was.
  virtual Result<std::unique_ptr<WritableFile>> new_writable_file(const std::filesystem::path& path,
                                                                  mode_t mode) = 0;
  virtual Result<std::unique_ptr<SequentialFile>> new_sequential_file(const std::filesystem::path& path) = 0;
  // Renames in one step, replacing a file at `to`. Fails with EXDEV when the
  // two lie on different file systems.
  virtual Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Result<void> remove_file(const std::filesystem::path& path) = 0;
  // Syncs a folder's entry list, making a rename or a create in it durable.
  virtual Result<void> sync_folder(const std::filesystem::path& folder) = 0;
  // Creates `folder` and every missing folder above it. Succeeds at once when
  // it is a folder already; fails with ENOTDIR when it or a folder above it
  // is something else.
  virtual Result<void> create_folders(const std::filesystem::path& folder) = 0;
  // What `path` is now. A path that does not exist (also a symbolic link to
  // nothing) is FileKind::Missing, not an error; other failures (EACCES on a
  // parent, ENOTDIR) are errors.
  virtual Result<FileStatus> status(const std::filesystem::path& path) = 0;
  // The names of the entries of `folder` (never "." or ".."), sorted by byte
  // value so every caller sees one order.
  virtual Result<std::vector<std::string>> list_folder(const std::filesystem::path& folder) = 0;
};

// The operating system's file system. Lives for the whole process.
Env& posix_env();

}  // namespace tindlewick::fs
