#pragma once
// Replacing a file so that it is never seen half-written, not even after a
// crash or a power cut: the new content goes to a sibling temporary file, which
// is synced to stable storage, renamed over the target in one step, and then
// the folder is synced so the rename itself is durable. A reader therefore
// finds either the old content or the new content, never a mixture or an empty
// file.
//
// Use it for every file the program must not lose: settings.json, install_id,
// migrated and downloaded models, and any later file of that kind. Every step
// goes through an fs::Env (fs/env.h), the real file system unless a test hands
// in another.
//
// Contract:
// - The temporary file is `target` with ".tmp" appended (settings.json.tmp,
//   install_id.tmp) unless the caller names another one; either way it must
//   lie in the target's folder, so the rename never crosses file systems. An
//   existing temporary file (left by a crash) is truncated.
// - The folder must exist; it is not created here.
// - On failure the target is untouched and the temporary file is removed (a
//   failure to remove it is ignored).
// - The written file gets `mode` (0600 unless told otherwise), whatever the
//   umask, also when a stale temporary file had other bits. A file system that
//   refuses to change permissions (FUSE without chmod, vfat or exfat mounted
//   for another owner) keeps its own: that is logged, not a failure, and a
//   file created with the right bits is never chmod-ed at all.
// - A failure to sync the folder after the rename is not reported: the new
//   content is already in place and nothing could undo the rename.
// - Not synchronised: two writers of the same target at once must be ordered
//   by their caller (settings saves hold settings::SAVE_LOCK). Any thread.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "fs/env.h"

namespace tindlewick::fs {

// The step at which an atomic write failed; callers that log each step in its
// own words (the install identifier does) tell them apart by this.
enum class AtomicWriteStep {
  ReadSource,  // reading the file being copied (copy_file_atomically only)
  WriteTemp,   // creating, writing or syncing the temporary file
  Rename,      // renaming the temporary file over the target
};

struct AtomicWriteError {
  AtomicWriteStep step;
  TindlewickError error;  // always an Io error carrying the system error
};

struct AtomicWriteOptions {
  mode_t mode = 0600;
  // The file system; nullptr is posix_env().
  Env* env = nullptr;
  // The temporary file; empty is temp_path_for(target).
  std::filesystem::path temp = {};
};

// The temporary sibling used while replacing `target`.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Replaces `target` with content written piece by piece (a download, a copy).
// Nothing under the target's name changes before commit(); a writer destroyed
// without a successful commit removes its temporary file. Move-only; one
// thread at a time.
class AtomicFileWriter {
 public:
  // Creates the temporary file.
  static std::expected<AtomicFileWriter, AtomicWriteError> begin(const std::filesystem::path& target,
                                                                 AtomicWriteOptions options = {});

  AtomicFileWriter(AtomicFileWriter&&) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) noexcept;
  ~AtomicFileWriter();

  std::expected<void, AtomicWriteError> append(std::string_view data);
  // See WritableFile::start_writeback.
  void start_writeback();
  // After a failed append or commit the writer is spent: only destroy it.
  // Syncs and closes the temporary file, renames it over the target and syncs
  // the folder. On failure the temporary file is gone and the target is as it
  // was. Call once.
  std::expected<void, AtomicWriteError> commit();

  const std::filesystem::path& temp_path() const;

 private:
  struct State;
  explicit AtomicFileWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Replaces `target` with exactly `contents` as described above.
std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            std::string_view contents,
                                                            AtomicWriteOptions options = {});

// Replaces `target` with a copy of `source`, streamed through a bounded buffer
// (model files are gigabytes). `source` is left as it is.
std::expected<void, AtomicWriteError> copy_file_atomically(const std::filesystem::path& source,
                                                           const std::filesystem::path& target,
                                                           AtomicWriteOptions options = {});

}  // namespace tindlewick::fs
