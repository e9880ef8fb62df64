#pragma once
// The GPU sentinel: the file "gpu_inference_active" in the application data
// folder exists exactly while GPU work of the Whisper engine is running. A GPU
// driver fault can end the process without any chance to report; the next
// start-up finds the file and counts a GPU crash.
//
// Jobs overlap (a preload and a dictation), so the sentinel counts open
// brackets: the file is written when a bracket opens and removed only when the
// last open bracket closes, so one job's clear never hides another job's
// crash. Neither operation fails: problems are logged and the job carries on.
// Any thread.
//
// Only GPU work is marked: in a process without a GPU (gpu_presence()) no job
// runs on one, so nothing is ever written, and a process killed during CPU
// work is not taken for a GPU crash at the next start.
//
// The running application has exactly one, made at start-up at
// sentinel_path() beside the shared state and handed by reference to every
// services record whose jobs bracket GPU work (the engine preload, the
// dictation pipeline, the microphone test), so that they share its count.
// There is no process-wide instance: tests make their own.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>

#include "whisper/engine.h"

namespace tindlewick::whisper::engine {

inline constexpr const char* kGpuSentinelFileName = "gpu_inference_active";

class GpuSentinel {
 public:
  // `path` absent: the platform has no per-user data folder, and every
  // operation does nothing. `gpu`: whether jobs of this process can run on a
  // GPU at all (gpu_presence() in the application).
  GpuSentinel(std::optional<std::filesystem::path> path, GpuPresence gpu);

  // A job that read GPU use `use_gpu` from the settings runs GPU work, which
  // it brackets: GPU use asked for, and a GPU present.
  bool guards(bool use_gpu) const { return use_gpu && gpu_ == GpuPresence::Available; }

  // Opens a bracket: writes "1" to the file (created or truncated, directly,
  // no temporary file). Warning on failure.
  void write();
  // Closes a bracket: removes the file when no other bracket is open. A clear
  // with the file absent does nothing and logs nothing.
  void clear();

  const std::optional<std::filesystem::path>& path() const { return path_; }
  // Brackets currently open.
  std::size_t open_brackets() const;

 private:
  std::optional<std::filesystem::path> path_;
  GpuPresence gpu_;
  mutable std::mutex mutex_;  // guards open_ and orders the file operations
  std::size_t open_ = 0;
};

// Opens a bracket on construction and closes it on destruction, also when the
// job fails or unwinds, so a caught failure never leaves the file behind.
// Unless the sentinel guards a job with GPU use `use_gpu` it does nothing at
// all.
class GpuSentinelBracket {
 public:
  GpuSentinelBracket(GpuSentinel& sentinel, bool use_gpu);
  ~GpuSentinelBracket();
  GpuSentinelBracket(const GpuSentinelBracket&) = delete;
  GpuSentinelBracket& operator=(const GpuSentinelBracket&) = delete;

 private:
  GpuSentinel* sentinel_;
};

// The sentinel's place: <application data folder>/gpu_inference_active, or
// absent when there is no per-user data folder. The folder is not created.
std::optional<std::filesystem::path> sentinel_path();

// sentinel.write() / sentinel.clear(), under the names callers know them by.
void write_gpu_sentinel(GpuSentinel& sentinel);
void clear_gpu_sentinel(GpuSentinel& sentinel);

}  // namespace tindlewick::whisper::engine
