#pragma once
// AppState: everything the running application shares between its IPC
// commands, asynchronous tasks, the capture thread, the audio callback and the
// shell's callbacks. Built once at start-up (AppState::create, before the
// shell), kept behind a shared pointer until the process exits. It reads
// nothing from disk: the settings are loaded into it afterwards.
//
// There is no lock of the whole: every field has its own guard, a Guarded<>
// mutex or an atomic. Use a field directly: lock, read or change, unlock.
// Lock order: settings::SAVE_LOCK before `app_settings`; `machine_id`, then
// `user_token`, then `install_id` for the second engine's identity snapshot
// (telemetry/identity.h); no other nesting.
// No lock is held across a suspension point, a blocking call or a wait.
//
// Fields whose types belong to later areas (the Whisper engine, the second
// engine kind, the live-typing session and its task, the updater's slot) are
// declared here and held through pointers, so this builds before them.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/app_settings.h"
#include "state/guarded.h"

namespace tindlewick::whisper::engine {
class WhisperEngine;
}
namespace tindlewick::parakeet::engine {
class ParakeetEngine;
}
namespace tindlewick::live {
class LiveSession;
class LiveSessionTask;
}  // namespace tindlewick::live
namespace tindlewick::updater {
struct UpdateSlot;
}

namespace tindlewick::state {

// The claimed models of AppState::download_claims, kept under its mutex.
struct DownloadClaimKeys {
  // Every claimed key, held by a download or by the removal of partial files.
  std::set<std::string> claimed;
  // The claimed keys that a removal holds: a download of such a model waits
  // for `released` instead of being refused.
  std::set<std::string> removing;
  // Notified whenever a key leaves `claimed`; waited on with the mutex.
  std::condition_variable released;
};

// Where a dictation is. Never written to disk or to the web side.
enum class RecordingState : std::uint8_t {
  Idle,
  Recording,
  Transcribing,
  Processing,
  Pasting,
};

// "Idle", "Recording", ...: the text in log lines.
std::string_view name(RecordingState state);

// The recorded 32-bit float mono samples at the capture rate. A separate,
// reference-counted buffer so the audio callback can hold its own reference
// to the buffer alone.
using SampleBuffer = Guarded<std::vector<float>>;

class AppState {
 public:
  // The initial state: settings at their defaults, a fresh empty sample
  // buffer, capture rate 44,100, voice enabled, every slot empty, every map
  // empty, every other flag false, generation 0, recording state Idle.
  AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // A new initial state behind the shared pointer the shell manages.
  static std::shared_ptr<AppState> create();

  // Stores `next` under the recording-state lock. Nothing else: no event, no
  // log line. Any thread. The dictation session (dictation/session.h) is
  // the one caller: it announces each change.
  void set_recording_state(RecordingState next);

  // ---- Capture ----
  // W: capture start clears it, the audio callback appends. R: capture stop
  // copies it out; live typing reads new samples.
  const std::shared_ptr<SampleBuffer> recorded_samples = std::make_shared<SampleBuffer>();
  // Hz, from the capture device's default configuration.
  Guarded<std::uint32_t> capture_sample_rate{44'100};
  // True while the capture thread runs; changed only by capture.
  std::atomic<bool> capturing{false};
  // Where the dictation is; read by anyone, changed only through
  // set_recording_state by the dictation session.
  Guarded<RecordingState> recording_state{RecordingState::Idle};

  // ---- Settings ----
  // The in-memory settings; settings::SAVE_LOCK is taken before this lock.
  Guarded<settings::AppSettings> app_settings;

  // ---- Engines ----
  // Path of the selected Whisper model file.
  Guarded<std::optional<std::string>> whisper_model_path;
  // The one cached engine, taken out for a transcription and put back.
  Guarded<Owned<whisper::engine::WhisperEngine>> whisper_engine_cache;
  // The second engine kind's instance; never loads on this platform.
  Guarded<Owned<parakeet::engine::ParakeetEngine>> parakeet_engine_cache;
  // Grows by one with every change that invalidates a cached engine. Changed
  // only while `whisper_engine_cache`'s lock is held, together with emptying
  // the slot (whisper/engine_slot.h), so a borrower that reads it with its
  // take never caches an engine an invalidation made stale.
  std::atomic<std::uint64_t> engine_generation{0};
  // Whisper engines out on loan (taken from the cache or being loaded by their
  // borrower), counted by generation, so a preload does not load a second
  // copy. Kept by whisper/engine_slot.h; its lock nests inside the cache's.
  Guarded<std::map<std::uint64_t, int>> whisper_engine_loans;
  // Single-flight guard of the engine preload (claimed by exchange).
  std::atomic<bool> preload_in_flight{false};
  // Single-flight guard of the second engine kind's preload (claimed by
  // exchange, cleared when its task ends or cannot start).
  std::atomic<bool> parakeet_preloading{false};
  // The last (used, total) vocabulary-prompt truncation that was warned
  // about, packed as used * 2^32 + total (whisper/engine.h).
  std::atomic<std::uint64_t> last_vocab_truncation_log{0};
  // Models whose download runs, or whose partial files of an earlier run are
  // being removed, by a stable key ("whisper:<file>", "parakeet:<model id>"):
  // one at a time per model across both engine kinds
  // (download/download_claim.h).
  Guarded<DownloadClaimKeys> download_claims;

  // ---- Identity and account ----
  Guarded<std::optional<std::string>> machine_id;
  Guarded<std::optional<std::string>> user_token;
  Guarded<std::optional<std::string>> install_id;
  // Set when the install identifier could not be stored.
  std::atomic<bool> install_id_ephemeral{false};
  // Provider name -> API key.
  Guarded<std::map<std::string, std::string>> api_key_cache;
  // This application opened the browser sign-in.
  std::atomic<bool> signin_requested{false};
  // When it was opened (monotonic, from the injected Clock): a claim link is
  // taken without asking only for a while after (claim/account_link.h).
  // Written before `signin_requested` is set.
  Guarded<std::optional<std::chrono::steady_clock::time_point>> signin_requested_at;

  // ---- Hotkeys and modes ----
  // The main hotkey text whose registration failed at start-up.
  Guarded<std::optional<std::string>> hotkey_failure;
  // Registered shortcut id -> processing-mode id.
  Guarded<std::map<std::uint32_t, std::string>> mode_shortcuts;
  // False makes hotkey presses ignored; not persisted.
  std::atomic<bool> voice_enabled{true};

  // ---- Live typing ----
  Guarded<std::shared_ptr<live::LiveSession>> live_session;
  Guarded<Owned<live::LiveSessionTask>> live_session_task;

  // ---- Shell ----
  // The updater's slot; empty until the updater puts its initial slot in.
  Guarded<Owned<updater::UpdateSlot>> update_slot;
  // Start-up GPU crash recovery turned use_gpu off.
  std::atomic<bool> gpu_auto_disabled{false};
  // The main window's close request then exits the process.
  std::atomic<bool> quit_requested{false};
};

}  // namespace tindlewick::state

template <>
struct fmt::formatter<tindlewick::state::RecordingState> : fmt::formatter<std::string_view> {
  auto format(tindlewick::state::RecordingState v, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tindlewick::state::name(v), ctx);
  }
};
