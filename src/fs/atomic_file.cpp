/*
 * Replaces a file in one step: the new content goes to a temporary file, which is synced, closed
 * and renamed over the target. AtomicFileWriter runs begin, any number of appends, then commit,
 * and its State owns the temporary file until the rename. Dropping a writer before a successful
 * commit removes that file and leaves the target as it was. The two free functions drive the same
 * writer from a string and from a source file.
 */
#include "fs/atomic_file.h"

#include <spdlog/spdlog.h>

#include <array>
#include <utility>

#include "core/logging.h"

namespace tindlewick::fs {
namespace {

TW_LOGGER("tindlewick_lib::fs");

std::unexpected<AtomicWriteError> failed(AtomicWriteStep step, TindlewickError error) {
  return std::unexpected(AtomicWriteError{step, std::move(error)});
}

// A bare name such as "model.bin" has an empty parent path, which stands for the current folder.
std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// Copies go through a buffer of this size.
constexpr std::size_t kCopyBufferBytes = 1 << 20;

}  // namespace

// += appends to the name without a separator: "a/model.bin" gives "a/model.bin.tmp". Staying in
// the target's folder keeps the rename within one directory.
std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  return temp;
}

struct AtomicFileWriter::State {
  Env* env;
  std::filesystem::path target;
  std::filesystem::path temp;
  std::unique_ptr<WritableFile> file;
  bool done = false;  // committed, or the temporary file is already removed

  // Runs its clean-up at most once, so a failed append or commit can call it and the destructor
  // can follow. The file object is released before its name is removed.
  void discard() {
    if (done) return;
    done = true;
    file.reset();
    (void)env->remove_file(temp);
  }
};

AtomicFileWriter::AtomicFileWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&&) noexcept = default;
// The writer assigned to may hold an unfinished file of its own, which is discarded first. A
// moved-from writer has a null state_, hence the tests here and in the destructor.
AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    if (state_) state_->discard();
    state_ = std::move(other.state_);
  }
  return *this;
}
AtomicFileWriter::~AtomicFileWriter() {
  if (state_) state_->discard();
}

const std::filesystem::path& AtomicFileWriter::temp_path() const { return state_->temp; }

std::expected<AtomicFileWriter, AtomicWriteError> AtomicFileWriter::begin(const std::filesystem::path& target,
                                                                          AtomicWriteOptions options) {
  auto state = std::make_unique<State>();
  state->env = options.env != nullptr ? options.env : &posix_env();
  state->target = target;
  state->temp = options.temp.empty() ? temp_path_for(target) : options.temp;

  auto file = state->env->new_writable_file(state->temp, options.mode);
  // Nothing was created, so there is nothing to remove.
  if (!file) return failed(AtomicWriteStep::WriteTemp, std::move(file.error()));
  state->file = std::move(*file);
  // Wrapped only once the file exists, because from here on destroying the writer removes the
  // temporary file.
  AtomicFileWriter writer(std::move(state));

  // O_CREAT's mode is filtered by the umask and ignored for an existing file,
  // so the bits are checked and set only where they differ. Some file systems
  // take writes but refuse chmod; the content matters more than the bits.
  auto& s = *writer.state_;
  // With a umask of 077, a requested 0644 is created as 0600 and then set to 0644 here.
  const auto current = s.file->permissions();
  if (!current || *current != options.mode) {
    if (auto set = s.file->set_permissions(options.mode); !set) {
      log().warn("[Files] Could not set the permissions of {} to {:04o}: {}", s.temp.string(), options.mode,
                 set.error().message());
    }
  }
  return writer;
}

std::expected<void, AtomicWriteError> AtomicFileWriter::append(std::string_view data) {
  auto& s = *state_;
  if (auto written = s.file->append(data); !written) {
    // This releases the file object, so after a failed append the writer may only be destroyed or
    // assigned to.
    s.discard();
    return failed(AtomicWriteStep::WriteTemp, std::move(written.error()));
  }
  return {};
}

void AtomicFileWriter::start_writeback() { state_->file->start_writeback(); }

std::expected<void, AtomicWriteError> AtomicFileWriter::commit() {
  auto& s = *state_;
  // The sync must come before the rename, or a crash could leave the final name on incomplete
  // content. The file is closed even when the sync failed, and the sync's error is the one
  // reported.
  auto synced = s.file->sync();
  auto closed = s.file->close();
  if (!synced || !closed) {
    auto error = !synced ? std::move(synced.error()) : std::move(closed.error());
    s.discard();
    return failed(AtomicWriteStep::WriteTemp, std::move(error));
  }
  if (auto renamed = s.env->rename_file(s.temp, s.target); !renamed) {
    s.discard();
    return failed(AtomicWriteStep::Rename, std::move(renamed.error()));
  }
  // The temporary name no longer belongs to this writer, so a later discard must not remove it.
  s.done = true;
  s.file.reset();
  // The target is already replaced, so a failure here is only logged and commit still succeeds.
  if (auto synced_folder = s.env->sync_folder(folder_of(s.target)); !synced_folder) {
    log().debug("[Files] Could not sync the folder of {}: {}", s.target.string(),
                synced_folder.error().message());
  }
  return {};
}

std::expected<void, AtomicWriteError> write_file_atomically(const std::filesystem::path& target,
                                                            std::string_view contents,
                                                            AtomicWriteOptions options) {
  auto writer = AtomicFileWriter::begin(target, std::move(options));
  if (!writer) return std::unexpected(std::move(writer.error()));
  if (auto appended = writer->append(contents); !appended) return appended;
  return writer->commit();
}

std::expected<void, AtomicWriteError> copy_file_atomically(const std::filesystem::path& source,
                                                           const std::filesystem::path& target,
                                                           AtomicWriteOptions options) {
  // Read before options is moved into begin, so source and target go through the same Env.
  Env& env = options.env != nullptr ? *options.env : posix_env();
  auto input = env.new_sequential_file(source);
  // Opened before the writer, so an unreadable source creates no temporary file.
  if (!input) return failed(AtomicWriteStep::ReadSource, std::move(input.error()));
  auto writer = AtomicFileWriter::begin(target, std::move(options));
  if (!writer) return std::unexpected(std::move(writer.error()));
  // 1 MiB is kept on the heap because it could overflow a small thread stack.
  auto buffer = std::make_unique<std::array<char, kCopyBufferBytes>>();
  for (;;) {
    auto n = (*input)->read(*buffer);
    // Returning here destroys the writer, which removes the partial copy.
    if (!n) return failed(AtomicWriteStep::ReadSource, std::move(n.error()));
    // A read of zero bytes is the end of the source; an empty source therefore commits an empty
    // file.
    if (*n == 0) break;
    if (auto appended = writer->append(std::string_view(buffer->data(), *n)); !appended) return appended;
    writer->start_writeback();
  }
  return writer->commit();
}

}  // namespace tindlewick::fs
