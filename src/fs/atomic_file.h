#pragma once
// Replacing a file so that it is never seen half-written, not even after a
// crash or a power cut: the new content goes to a sibling temporary file, which
// is synced to stable storage, renamed over the target in one step, and then
// the folder is synced so the rename itself is durable. A reader therefore
// finds either the old content or the new content, never a mixture or an empty
// file.
//
// Use it for every file the program must not lose: settings.json, install_id,
// and any later file of that kind.
//
// Contract:
// - The temporary file is `target` with ".tmp" appended (settings.json.tmp,
//   install_id.tmp), in the same folder, so the rename never crosses file
//   systems. An existing temporary file (left by a crash) is truncated.
// - The folder must exist; it is not created here.
// - On failure the target is untouched and the temporary file is removed (a
//   failure to remove it is ignored).
// - The written file gets `mode` (0600 unless told otherwise), whatever the
//   umask, also when a stale temporary file had other bits.
// - A failure to sync the folder after the rename is not reported: the new
//   content is already in place and nothing could undo the rename.
// - Not synchronised: two writers of the same target at once must be ordered
//   by their caller (settings saves hold settings::SAVE_LOCK). Any thread.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace tindlewick::fs {

// The step at which an atomic write failed; callers that log each step in its
// own words (the install identifier does) tell them apart by this.
enum class AtomicWriteStep {
  WriteTemp,  // creating, writing or syncing the temporary file
  Rename,     // renaming the temporary file over the target
};

struct AtomicWriteError {
  AtomicWriteStep step;
  TindlewickError error;  // always an Io error carrying the system error
};

struct AtomicWriteOptions {
  mode_t mode = 0600;
};

// The temporary sibling used while replacing `target`.
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Replaces `target` with exactly `contents` as described above.
std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            std::string_view contents,
                                                            AtomicWriteOptions options = {});

// Syncs a folder's entry list to stable storage (after a rename or a create in
// it). Best effort: file systems that cannot sync a folder are not an error.
void sync_folder(const std::filesystem::path& folder);

}  // namespace tindlewick::fs
