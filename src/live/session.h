#pragma once
// Live typing: while the user speaks, the words of the dictation appear in
// the target application. A session runs from the start of a recording until
// the pipeline stops it. Every tick (700 ms after the previous tick's work)
// it resamples the audio captured so far to 16 kHz, decodes the utterance
// again with the cached Whisper engine (the last 30 s of it at most, one
// window of the model, so a tick on the CPU stays bounded), lets the word
// committer decide which words are stable (telling it which stretch was
// decoded, so that words go on committing once the stretch slides), shows
// them in the pill
// (`live-partial` {committed, tail, tail_glued}) and types the difference
// between what is on screen and the new text, correcting with Backspaces.
// Into a terminal line breaks are typed as spaces, as every keystroke path
// does there (paste/text_delivery.h).
// The last event of a session is {"committed": "", "tail": ""}.
//
// What the session reports is what really reached the target: when a
// keystroke fails part-way, the text is worked out from the keystrokes the
// display server took, or marked uncertain when that cannot be known.
//
// Threads: the loop is one task on the TaskRunner and decodes on that worker;
// `maybe_start` returns at once; `stop` blocks until the loop has ended (at
// most one tick's decode: the pause between ticks is cut short). The engine is
// taken out of the cache for each decode and given back under the cache's
// generation rule (whisper/engine_slot.h), so nobody else uses it meanwhile.
// Locks: `live_session`, `live_session_task`, `recorded_samples` then
// `capture_sample_rate`, and the cache slot are each taken alone (the sample
// buffer and rate nested in that order), never across a decode or a
// keystroke.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/events.h"
#include "live/committer.h"
#include "live/live_typing.h"
#include "native/accessibility.h"
#include "native/focus.h"
#include "native/inject.h"
#include "runtime/task_runner.h"
#include "state/app_state.h"

namespace tindlewick::live {

inline constexpr std::chrono::milliseconds kLiveTick{700};
// No decode before this much audio.
inline constexpr double kMinLiveSeconds = 0.6;
// A correction needing more Backspaces waits for a later tick or the end.
inline constexpr std::size_t kMaxLiveBackspaces = 50;
// The longest stretch of the utterance decoded per tick (the newest part).
inline constexpr std::size_t kLiveWindowSamples = 30 * 16'000;

// The stretch of `heard` 16 kHz samples that a tick decodes: the newest
// kLiveWindowSamples at most.
committer::HeardSpan decode_window(std::size_t heard);

// The shared session: its stop flag, and the pause between ticks that a stop
// ends at once.
class LiveSession {
 public:
  void request_stop();
  bool stopped() const { return stop_.load(std::memory_order_acquire); }
  // Waits `period` or until stopped; true when stopped.
  bool pause(std::chrono::milliseconds period);

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// The loop's handle: its result once it has ended.
class LiveSessionTask {
 public:
  explicit LiveSessionTask(std::future<LiveResult> result) : result(std::move(result)) {}
  std::future<LiveResult> result;
};

struct LiveServices {
  state::AppState& state;
  EventSink& events;
  native::KeyInjector& injector;
  native::DesktopFocus& focus;
  native::Accessibility& accessibility;
  runtime::TaskRunner& tasks;
  // The clock the keystrokes' waits are measured on.
  Clock& clock;
  // The pause between ticks.
  std::chrono::milliseconds tick = kLiveTick;
};

// Turns `text` by the first `count` actions of plan_text_delta(backspaces,
// insert): what stands on screen after them.
std::string apply_actions(std::string text, std::size_t backspaces, std::string_view insert,
                          std::size_t count);

class LiveTypingSessions final : public LiveTyping {
 public:
  // The services must outlive this object and every session it started.
  explicit LiveTypingSessions(LiveServices services) : s_(services) {}

  void maybe_start(const paste::DeliveryTarget& target) override;
  std::optional<LiveResult> stop() override;

 private:
  LiveResult run_loop(LiveSession& session, const paste::DeliveryTarget& target);

  LiveServices s_;
};

}  // namespace tindlewick::live
