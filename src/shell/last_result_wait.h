#pragma once
// The last dictation in the main page's history before the process ends.
// The main page stores a result in its history (web storage) when it
// handles "pipeline-complete", and a process that ends first takes the
// result with it: a Quit or log-out in the instant the text arrives would
// lose the entry. So the way out (web_host/process_end.h) waits, up to
// kLastResultWaitLimit, first for a dictation run under way to end (its
// result is still to come), then for the main page to handle every event
// emitted by then (WebShell::after_events_handled); with no run and no live
// main page it goes on at once. A recording that is still running is not
// waited for: it has no result yet. The outcome is logged
// ("[Shutdown] ...").
//
// Threads: any thread. On the main thread the wait runs the main loop
// meanwhile (MainLoop::run_until), so the pages and the run's own main-loop
// work go on; another thread sleeps in steps of 10 ms while the main loop
// asks the page.

#include <chrono>
#include <functional>

#include "web_host/main_loop.h"

namespace tindlewick::shell {

inline constexpr std::chrono::milliseconds kLastResultWaitLimit{2000};

struct LastResultWaitSteps {
  web_host::MainLoop& loop;
  // True while a dictation run is under way. Any thread.
  std::function<bool()> run_under_way;
  // The main window's WebShell::after_events_handled. Main loop; kept (a
  // copy) by work posted to the loop, which may outlive the wait.
  std::function<void(std::function<void(bool handled)> done)> page_handled_events;
};

// What the wait came to.
enum class LastResultWait {
  // The main page handled everything emitted by the end of the run.
  Handled,
  // No main page lives to store anything.
  NoPage,
  // The limit passed while a run was still under way.
  RunStillUnderWay,
  // The limit passed while the main page had not answered.
  PageDidNotAnswer,
};

LastResultWait wait_for_last_result(const LastResultWaitSteps& steps,
                                    std::chrono::milliseconds limit = kLastResultWaitLimit);

}  // namespace tindlewick::shell
