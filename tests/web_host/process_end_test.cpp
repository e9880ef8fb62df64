// How the running application ends: the hotkeys released, the instance
// socket and the run's files removed, the pages left to store what they
// must, one line logged and the exit with the code asked for, once whoever
// asks and however often (also from the loop run while the pages settle);
// and the stop signals reaching the main loop instead of ending the process
// on the spot.

#include "web_host/process_end.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "support/process_log_capture.h"
#include "web_host/stop_signals.h"

namespace tindlewick::web_host {
namespace {

struct Recorded {
  std::mutex mutex;
  std::vector<std::string> steps;
  void add(std::string step) {
    std::lock_guard lock(mutex);
    steps.push_back(std::move(step));
  }
};

TEST(ProcessEnd, ReleasesThenClosesThenRemovesThenExitsOnceWhoeverAsks) {
  test_support::ProcessLogCapture logs;
  Recorded recorded;
  ProcessEnd end(ProcessEndSteps{
      .release_hotkeys = [&] { recorded.add("release hotkeys"); },
      .close_instance = [&] { recorded.add("close instance"); },
      .remove_run_files = [&] { recorded.add("remove run files"); },
      .settle = [&] { recorded.add("settle"); },
      .exit = [&](int code) { recorded.add("exit " + std::to_string(code)); },
  });
  // The tray's Quit on a worker, a signal on the main loop, the window.
  std::vector<std::thread> askers;
  for (int code : {3, 0, 7}) askers.emplace_back([&end, code] { end.end(code); });
  for (auto& asker : askers) asker.join();

  ASSERT_EQ(recorded.steps.size(), 5u);
  EXPECT_EQ(recorded.steps[0], "release hotkeys");
  EXPECT_EQ(recorded.steps[1], "close instance");
  EXPECT_EQ(recorded.steps[2], "remove run files");
  EXPECT_EQ(recorded.steps[3], "settle");
  EXPECT_TRUE(recorded.steps[4].starts_with("exit ")) << recorded.steps[4];
  const auto code = recorded.steps[4].substr(5);
  EXPECT_EQ(logs.lines_containing(
                "[Shutdown] Hotkeys released and instance socket removed; exiting with code " + code),
            std::vector<std::string>{"info: tindlewick_lib: [Shutdown] Hotkeys released and instance socket "
                                     "removed; exiting with code " +
                                     code});
}

// While the pages settle, the ending thread runs the main loop: a stop asked
// for from there (a signal handled meanwhile) comes back at once and the
// first goes on with its code, while one from another thread waits for the
// end.
TEST(ProcessEnd, AStopAskedForWhileThePagesSettleLeavesTheFirstToFinish) {
  Recorded recorded;
  std::thread other;
  ProcessEnd* self = nullptr;
  ProcessEnd end(ProcessEndSteps{
      .release_hotkeys = {},
      .close_instance = {},
      .remove_run_files = {},
      .settle =
          [&] {
            self->end(5);
            recorded.add("settled");
            other = std::thread([&] {
              self->end(6);
              recorded.add("the other stop came back");
            });
            // Time for the other stop to come back, were it not held.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          },
      .exit = [&](int code) { recorded.add("exit " + std::to_string(code)); },
  });
  self = &end;
  end.end(0);
  other.join();
  EXPECT_EQ(recorded.steps, (std::vector<std::string>{"settled", "exit 0", "the other stop came back"}));
}

TEST(StopSignals, EachReachesTheHandlerOnTheMainLoopInsteadOfEndingTheProcess) {
  for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    std::vector<std::string> seen;
    {
      const auto watch = watch_stop_signals([&seen](std::string_view got) { seen.emplace_back(got); });
      ASSERT_EQ(::raise(number), 0);
      // Not inside the signal handler: only when the loop runs.
      EXPECT_TRUE(seen.empty());
      for (int i = 0; i < 400 && seen.empty(); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    EXPECT_EQ(seen, std::vector<std::string>{name});
  }
}

}  // namespace
}  // namespace tindlewick::web_host
