#pragma once
// Delivery of a finished transcript into the dictation target, as the
// dictation pipeline calls it: paste through the clipboard, type it out as
// keystrokes, reconcile what live typing already typed, press Return for the
// spoken send command, or only put the text on the clipboard.
//
// The implementation (clipboard promise, XTest keystrokes, focus) belongs to
// the delivery area; tests use tests/support/recording_delivery.h. Every call
// runs on the calling thread (a pipeline worker, never the GTK main loop) and
// blocks for as long as the delivery takes, waits included. Implementations
// are thread-safe, though the pipeline makes one call at a time.

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "state/app_state.h"

namespace tindlewick::paste {

// The application that had focus when the recording started, as the
// dictation's recording hooks saved it. Every field may be absent (nothing
// could be determined).
struct DeliveryTarget {
  std::optional<std::int32_t> pid;
  // WM_CLASS on X11, standing in for a bundle id; empty counts as absent.
  std::optional<std::string> bundle_id;
  // The X11 window to raise again.
  std::optional<std::uint64_t> window_id;

  bool operator==(const DeliveryTarget&) const = default;
};

// What a paste or a typing run did.
struct PasteOutcome {
  // Display name of the target application (its executable's base name).
  std::optional<std::string> app;
  // Its class (WM_CLASS).
  std::optional<std::string> window_class;
  // The application that read the clipboard; never known on this platform.
  std::optional<std::string> reader;
  // How the paste was confirmed: "fallback", "preread", "unknown" or
  // "timeout"; absent on the typing path or when no Ctrl+V was posted.
  std::optional<std::string> read;
  // What became of the previous clipboard: "empty", "unrestorable",
  // "superseded", "failed", "restored" or "skipped"; absent like `read`.
  std::optional<std::string> restore;
  // Keystrokes cannot be posted (no X display / XTEST); text left on the
  // clipboard.
  bool blocked = false;
  // The target is gone; text left on the clipboard.
  bool target_gone = false;
  // The target did not come to the front; text left on the clipboard.
  bool focus_lost = false;

  bool operator==(const PasteOutcome&) const = default;
};

class Delivery {
 public:
  virtual ~Delivery() = default;

  // True when the user's per-application override asks for typing into this
  // target instead of pasting.
  virtual bool should_type_out(const DeliveryTarget& target) = 0;

  // Pastes `text` into the target (clipboard + Ctrl+V) and restores the
  // previous clipboard. Blocked, gone and focus-lost targets are outcomes,
  // not errors (the delivery emits its own notice events for them). Errors
  // are TindlewickError::Paste; the text is then left on the clipboard.
  virtual Result<PasteOutcome> paste_text(const DeliveryTarget& target, const std::string& text) = 0;

  // Types `text` into the target as keystrokes (falling back to a paste when
  // typing fails before anything was typed). Outcomes and errors as for
  // paste_text.
  virtual Result<PasteOutcome> type_out_text(const DeliveryTarget& target, const std::string& text) = 0;

  // Turns what live typing typed (`injected_text`) into `final_text` in the
  // target with Backspaces and keystrokes, and records the delivery. Fails
  // (Paste) when the target is not frontmost or a keystroke cannot be posted.
  virtual Result<void> reconcile(const DeliveryTarget& target, const std::string& injected_text,
                                 const std::string& final_text) = 0;

  // Presses Return in the target, which must be frontmost (it is not raised).
  // Fails (Paste) otherwise. After the Return the next delivery into the
  // target starts a new line: it gets no leading space.
  virtual Result<void> press_enter_into_target(const DeliveryTarget& target) = 0;

  // Puts `text` on the clipboard as plain text and nothing else (automatic
  // pasting off). Fails (Paste) when the clipboard cannot be written.
  virtual Result<void> copy_to_clipboard(const std::string& text) = 0;
};

}  // namespace tindlewick::paste
