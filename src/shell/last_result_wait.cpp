#include "shell/last_result_wait.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/logging.h"

namespace tindlewick::shell {
namespace {

TW_LOGGER("tindlewick_lib");

using namespace std::chrono_literals;

// Shared with the work posted to the main loop, which may run after a wait
// that gave up has returned.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;     // guarded by mutex
  bool answered = false;  // guarded by mutex
  bool handled = false;   // guarded by mutex
};

void log_outcome(LastResultWait outcome, std::chrono::milliseconds waited) {
  switch (outcome) {
    case LastResultWait::Handled:
      log().info("[Shutdown] The main page handled the last events after {} ms", waited.count());
      return;
    case LastResultWait::NoPage:
      log().info("[Shutdown] No main page lives to store the last result");
      return;
    case LastResultWait::RunStillUnderWay:
      log().warn("[Shutdown] A dictation was still running after {} ms; exiting without its result",
                 waited.count());
      return;
    case LastResultWait::PageDidNotAnswer:
      log().warn("[Shutdown] The main page did not answer within {} ms; exiting without waiting for it",
                 waited.count());
      return;
  }
}

}  // namespace

LastResultWait wait_for_last_result(const LastResultWaitSteps& steps, std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  auto progress = std::make_shared<Progress>();
  // Once the run is over the page is asked, through the loop: the events
  // emitted by then reach the page before the question does.
  const auto ask_once_run_is_over = [&steps, &progress] {
    {
      std::lock_guard lock(progress->mutex);
      if (progress->asked) return;
    }
    if (steps.run_under_way()) return;
    {
      std::lock_guard lock(progress->mutex);
      progress->asked = true;
    }
    steps.loop.post([ask = steps.page_handled_events, progress] {
      ask([progress](bool handled) {
        {
          std::lock_guard lock(progress->mutex);
          progress->answered = true;
          progress->handled = handled;
        }
        progress->changed.notify_all();
      });
    });
  };
  const auto answered = [&progress] {
    std::lock_guard lock(progress->mutex);
    return progress->answered;
  };

  if (steps.loop.on_main_thread()) {
    steps.loop.run_until(
        [&] {
          ask_once_run_is_over();
          return answered();
        },
        limit);
  } else {
    const auto deadline = started + limit;
    for (;;) {
      ask_once_run_is_over();
      std::unique_lock lock(progress->mutex);
      if (progress->answered || std::chrono::steady_clock::now() >= deadline) break;
      // Woken by the answer; the run is looked at again every 10 ms.
      progress->changed.wait_for(lock, 10ms);
    }
  }

  LastResultWait outcome;
  {
    std::lock_guard lock(progress->mutex);
    outcome = progress->answered ? (progress->handled ? LastResultWait::Handled : LastResultWait::NoPage)
              : progress->asked  ? LastResultWait::PageDidNotAnswer
                                 : LastResultWait::RunStillUnderWay;
  }
  log_outcome(outcome, std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started));
  return outcome;
}

}  // namespace tindlewick::shell
