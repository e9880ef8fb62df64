#pragma once
// Start-up recovery from a GPU crash of the previous run, and the one-time
// re-probe that turns GPU use back on after an earlier crash-disable.
// Start-up thread; settings are locked only for their reads and writes,
// never across a save.

#include <filesystem>
#include <functional>
#include <optional>

#include "core/error.h"
#include "core/events.h"
#include "state/app_state.h"

namespace tindlewick::shell {

// Crashes at which GPU use is turned off.
inline constexpr std::uint32_t kGpuCrashThreshold = 3;

// With the sentinel file present: while use_gpu is on, counts one crash
// (stopping at the maximum), turns the GPU off from the threshold on (and
// sets gpu_auto_disabled), saves; then deletes the sentinel. No sentinel
// (or no path): nothing.
void recover_from_gpu_crash(state::AppState& state, const std::optional<std::filesystem::path>& sentinel,
                            const std::function<Result<void>()>& save);

// Once per settings file: marks the re-probe done, and when use_gpu is off
// turns it on with the count at 0 and emits `gpu-reenabled-after-crash`;
// saves either way.
void reprobe_gpu_once(state::AppState& state, EventSink& events, const std::function<Result<void>()>& save);

}  // namespace tindlewick::shell
