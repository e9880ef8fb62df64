/*
 * Holds the event list as a compile-time constant and hands out a read-only view of it. Nothing
 * here sends or filters events: a row only describes one, so changing a row does not change who
 * receives it.
 */
#include "web_host/event_table.h"

#include <array>

namespace tindlewick::web_host {
namespace {

// One-letter forms of the four `HeardBy` values, local to this file, that keep each row of the
// table on one line.
constexpr HeardBy N = HeardBy::None;
constexpr HeardBy M = HeardBy::Main;
constexpr HeardBy P = HeardBy::Pill;
constexpr HeardBy B = HeardBy::Both;

// Rows are grouped by the emitting area. The array's size is written out, so it must change along
// with the rows: a row too many does not compile, but a row too few does, and leaves a last entry
// with an empty name and `HeardBy::None`.
constexpr std::array<EventSpec, 41> kEvents{{
    {"sound-cues-changed", P, "settings"},
    {"pill-idle-style-changed", P, "settings"},
    {"hide-pill-when-idle-changed", P, "settings"},
    {"recording-started", B, "audio"},
    {"recording-stopped", B, "audio"},
    {"audio-level", B, "audio"},
    {"recording-error", B, "audio"},
    {"audio-device-fallback", M, "audio"},
    {"audio-capture-failed", M, "audio"},
    {"model-download-progress", M, "whisper"},
    {"model-download-complete", M, "whisper"},
    {"model-download-failed", M, "whisper"},
    {"engine-preload-started", M, "whisper"},
    {"engine-preload-complete", M, "whisper"},
    {"hotkey-registration-failed", M, "hotkeys"},
    {"hotkey-busy", P, "hotkeys"},
    {"recording-limit-reached", N, "hotkeys"},
    {"dictation-silent-capture", M, "hotkeys"},
    {"pipeline-aborted", B, "hotkeys"},
    {"dictation-too-long", M, "hotkeys"},
    {"dictation-capture-stalled", M, "hotkeys"},
    {"transcribing", B, "hotkeys"},
    {"pipeline-error", B, "hotkeys"},
    {"dictation-empty-result", M, "hotkeys"},
    {"transcription-complete", B, "hotkeys"},
    {"processing-started", B, "hotkeys"},
    {"processing-error", B, "hotkeys"},
    {"processing-complete", B, "hotkeys"},
    {"pipeline-complete", B, "hotkeys"},
    {"pipeline-timing", M, "hotkeys"},
    {"live-partial", P, "live"},
    {"paste-elevation-blocked", B, "paste"},
    {"paste-target-gone", B, "paste"},
    {"paste-focus-lost", B, "paste"},
    {"clipboard-restore-failed", N, "paste"},
    {"update-status", B, "updater"},
    {"navigate-view", M, "pill"},
    {"deep-link-claim-success", M, "claim"},
    {"deep-link-claim-error", M, "claim"},
    {"gpu-reenabled-after-crash", M, "shell"},
    {"model-migration-failed", M, "shell"},
}};

}  // namespace

// The view points at static storage, so it stays valid for the whole run and callers need not copy
// it.
std::span<const EventSpec> event_specs() { return kEvents; }

}  // namespace tindlewick::web_host
