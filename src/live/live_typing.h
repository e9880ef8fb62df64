#pragma once
// Live typing as the recording triggers and the dictation pipeline see it:
// start a session with a recording, stop it before the capture stops and
// learn what it typed into the target. The session itself (partial decodes,
// word commitment, corrections) belongs to the live-typing area; tests use
// tests/support/fake_live_typing.h.

#include <optional>
#include <string>

#include "paste/delivery.h"

namespace tindlewick::live {

// What a finished live-typing session typed into the target.
struct LiveResult {
  // The text live typing believes is on screen.
  std::string injected_text;
  // At least one keystroke injection succeeded.
  bool injected = false;
  // A keystroke failed in a way that leaves unknown how much of it reached
  // the target: `injected_text` may not be what stands there, so it must not
  // be corrected with Backspaces.
  bool uncertain = false;

  bool operator==(const LiveResult&) const = default;
};

class LiveTyping {
 public:
  virtual ~LiveTyping() = default;
  // Starts a session for the recording that just started, typing into
  // `target` (the recording's), when the settings allow it (live typing and
  // automatic pasting on, no processing mode, the Whisper engine); otherwise
  // does nothing. Returns at once.
  virtual void maybe_start(const paste::DeliveryTarget& target) = 0;
  // Stops the running session and waits for it to end; nothing when no
  // session ran. Blocks; call from a worker.
  virtual std::optional<LiveResult> stop() = 0;
};

// No live typing at all: never starts a session.
class NoLiveTyping final : public LiveTyping {
 public:
  void maybe_start(const paste::DeliveryTarget&) override {}
  std::optional<LiveResult> stop() override { return std::nullopt; }
};

}  // namespace tindlewick::live
