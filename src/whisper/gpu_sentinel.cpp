/*
 * Keeps a marker file on disk in step with a count of open brackets. GpuSentinelBracket pairs
 * write() with clear() when the sentinel guards the job. Both change the count and touch the file
 * under one mutex, so a removal cannot slip in between another job's count and its write.
 */
#include "whisper/gpu_sentinel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/app_paths.h"
#include "whisper/engine_log.h"

namespace tindlewick::whisper::engine {
namespace {

void write_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file != nullptr && std::fputc('1', file) != EOF;
  int err = ok ? 0 : errno;
  // fputc may only fill the stdio buffer, so a full disk can first show up when fclose flushes. An
  // earlier error was already copied from errno and is kept.
  if (file != nullptr && std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    engine_log().warn("[GPU Sentinel] Failed to write sentinel file: {}",
                      std::error_code(err, std::generic_category()).message());
    return;
  }
  engine_log().debug("[GPU Sentinel] Sentinel written: {}", path.string());
}

void remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
  if (!std::filesystem::remove(path, ec) && ec) {
    engine_log().warn("[GPU Sentinel] Failed to remove sentinel file: {}", ec.message());
    return;
  }
  engine_log().debug("[GPU Sentinel] Sentinel cleared");
}

}  // namespace

GpuSentinel::GpuSentinel(std::optional<std::filesystem::path> path, GpuPresence gpu)
    : path_(std::move(path)), gpu_(gpu) {}

void GpuSentinel::write() {
  if (!path_) return;
  std::lock_guard lock(mutex_);
  // Counted even if the write then fails, so the matching clear() still balances.
  ++open_;
  write_file(*path_);
}

void GpuSentinel::clear() {
  if (!path_) return;
  std::lock_guard lock(mutex_);
  // Two open brackets go 2 to 1 and keep the file, then 1 to 0 and remove it. A clear with none
  // open stays at 0 rather than wrapping the unsigned count, and still removes a leftover file.
  if (open_ > 0) --open_;
  if (open_ == 0) remove_file(*path_);
}

std::size_t GpuSentinel::open_brackets() const {
  std::lock_guard lock(mutex_);
  return open_;
}

GpuSentinelBracket::GpuSentinelBracket(GpuSentinel& sentinel, bool use_gpu)
    : sentinel_(sentinel.guards(use_gpu) ? &sentinel : nullptr) {
  if (sentinel_) sentinel_->write();
}

GpuSentinelBracket::~GpuSentinelBracket() {
  if (sentinel_) sentinel_->clear();
}

std::optional<std::filesystem::path> sentinel_path() {
  auto dir = app_data_dir();
  if (!dir) return std::nullopt;
  return *dir / kGpuSentinelFileName;
}

void write_gpu_sentinel(GpuSentinel& sentinel) { sentinel.write(); }

void clear_gpu_sentinel(GpuSentinel& sentinel) { sentinel.clear(); }

}  // namespace tindlewick::whisper::engine
