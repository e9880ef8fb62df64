/*
 * Keeps the GPU setting in step with past crashes: one function counts a crash left behind as a
 * sentinel file, the other undoes an earlier shutdown of GPU use once. Both change the settings
 * under their lock and save after releasing it.
 */
#include "shell/gpu_recovery.h"

#include <limits>
#include <system_error>

#include "core/logging.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

}  // namespace

void recover_from_gpu_crash(state::AppState& state, const std::optional<std::filesystem::path>& sentinel,
                            const std::function<Result<void>()>& save) {
  if (!sentinel) return;
  std::error_code ec;
  // A failed existence check is treated like a missing file, so no crash is counted on doubt.
  if (!std::filesystem::exists(*sentinel, ec) || ec) return;

  const bool use_gpu = state.app_settings.with([](auto& s) { return s.use_gpu; });
  if (use_gpu) {
    const std::uint32_t count = state.app_settings.with([](auto& s) {
      // With a stored count of 2, this crash makes it 3, which reaches the threshold and turns the
      // GPU off.
      if (s.gpu_crash_count < std::numeric_limits<std::uint32_t>::max()) ++s.gpu_crash_count;
      if (s.gpu_crash_count >= kGpuCrashThreshold) s.use_gpu = false;
      return s.gpu_crash_count;
    });
    if (count < kGpuCrashThreshold) {
      log().warn("[GPU Recovery] GPU crash {}/{} — keeping GPU enabled (one-off, not a broken GPU).", count,
                 kGpuCrashThreshold);
    } else {
      log().warn("[GPU Recovery] GPU crash {}/{} — disabling GPU.", count, kGpuCrashThreshold);
      state.gpu_auto_disabled.store(true);
    }
    if (auto saved = save(); !saved)
      log().error("[GPU Recovery] Failed to save settings: {}", saved.error().to_string());
  }
  // Left in place, the file would count the same crash again at the next start.
  std::filesystem::remove(*sentinel, ec);
  if (ec) log().warn("[GPU Recovery] Failed to remove sentinel: {}", ec.message());
}

void reprobe_gpu_once(state::AppState& state, EventSink& events, const std::function<Result<void>()>& save) {
  enum class Step { Skip, Marked, Reenabled };
  const Step step = state.app_settings.with([](auto& s) {
    if (s.gpu_reprobe_v1_done) return Step::Skip;
    s.gpu_reprobe_v1_done = true;
    if (s.use_gpu) return Step::Marked;
    s.use_gpu = true;
    // With an old count of 3 kept, a single new crash would turn the GPU off again at once.
    s.gpu_crash_count = 0;
    return Step::Reenabled;
  });
  if (step == Step::Skip) return;
  if (step == Step::Reenabled) {
    log().info("[GPU Recovery] Re-enabled GPU after a past crash-disable (re-probe v1).");
    events.emit("gpu-reenabled-after-crash", nullptr);
  }
  if (auto saved = save(); !saved)
    log().error("[GPU Recovery] Failed to persist re-probe marker: {}", saved.error().to_string());
}

}  // namespace tindlewick::shell
