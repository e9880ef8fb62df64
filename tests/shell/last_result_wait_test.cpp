// Before the process ends, the last dictation reaches the main page's
// history: the way out waits for a run under way to end, then asks the main
// page once, behind the events emitted by then; it goes on at once without a
// page, and gives up at its limit on a run that does not end or a page that
// does not answer, from the main thread or any other.

#include "shell/last_result_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_main_loop.h"
#include "support/process_log_capture.h"

namespace tindlewick::shell {
namespace {

using namespace std::chrono_literals;

// The dictation run when the stop comes.
enum class Run {
  None,
  // Its last event is on its way to the loop; the run is over once the
  // loop has taken it.
  EndingWithItsLastEvent,
  NeverEnds,
};
// What the page does when asked.
enum class Page { Handles, IsGone, NeverAnswers };

struct Case {
  const char* name;
  Run run;
  Page page;
  LastResultWait outcome;
  // What happened on the loop, in order.
  std::vector<std::string> happened;
  const char* logged;
};

TEST(LastResultWait, WaitsForTheRunThenAsksThePageOnceBehindTheLastEvents) {
  const Case cases[] = {
      {"no run, a live page",
       Run::None,
       Page::Handles,
       LastResultWait::Handled,
       {"asked"},
       "info: tindlewick_lib: [Shutdown] The main page handled the last events after "},
      {"a run delivering its text",
       Run::EndingWithItsLastEvent,
       Page::Handles,
       LastResultWait::Handled,
       {"pipeline-complete", "asked"},
       "info: tindlewick_lib: [Shutdown] The main page handled the last events after "},
      {"no live page",
       Run::None,
       Page::IsGone,
       LastResultWait::NoPage,
       {"asked"},
       "info: tindlewick_lib: [Shutdown] No main page lives to store the last result"},
      {"a run that does not end in time",
       Run::NeverEnds,
       Page::Handles,
       LastResultWait::RunStillUnderWay,
       {},
       "warning: tindlewick_lib: [Shutdown] A dictation was still running after "},
      {"a page that does not answer",
       Run::EndingWithItsLastEvent,
       Page::NeverAnswers,
       LastResultWait::PageDidNotAnswer,
       {"pipeline-complete", "asked"},
       "warning: tindlewick_lib: [Shutdown] The main page did not answer within "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ProcessLogCapture logs;
    test_support::FakeMainLoop loop;
    std::vector<std::string> happened;
    int looks = 0;
    bool ended = c.run == Run::None;
    if (c.run == Run::EndingWithItsLastEvent)
      loop.post([&] {
        happened.push_back("pipeline-complete");
        ended = true;
      });
    const auto outcome = wait_for_last_result(LastResultWaitSteps{
                                                  .loop = loop,
                                                  .run_under_way =
                                                      [&] {
                                                        ++looks;
                                                        return !ended;
                                                      },
                                                  .page_handled_events =
                                                      [&](std::function<void(bool)> done) {
                                                        happened.push_back("asked");
                                                        if (c.page == Page::Handles) done(true);
                                                        if (c.page == Page::IsGone) done(false);
                                                      },
                                              },
                                              50ms);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(happened, c.happened);
    EXPECT_GE(looks, 1);
    const auto lines = logs.lines_containing("[Shutdown]");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(c.logged)) << lines[0];
  }
}

// The tray's Quit ends the process from a worker: the wait asks the page
// through the loop the main thread runs, and an answer that comes after the
// limit finds nothing gone.
TEST(LastResultWait, FromAnotherThreadThePageIsAskedOnTheLoopAndALateAnswerIsHarmless) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the page answers" : "the page answers too late");
    test_support::FakeMainLoop loop;
    std::function<void(bool)> late;
    std::atomic<bool> asked_on_main{false};
    std::atomic<int> outcome{-1};
    std::thread worker([&] {
      outcome = static_cast<int>(wait_for_last_result(LastResultWaitSteps{
                                                          .loop = loop,
                                                          .run_under_way = [] { return false; },
                                                          .page_handled_events =
                                                              [&](std::function<void(bool)> done) {
                                                                asked_on_main = loop.on_main_thread();
                                                                if (answers)
                                                                  done(true);
                                                                else
                                                                  late = std::move(done);
                                                              },
                                                      },
                                                      answers ? 10s : 100ms));
    });
    while (outcome.load() < 0) {
      loop.run_pending();
      std::this_thread::sleep_for(1ms);
    }
    worker.join();
    EXPECT_TRUE(asked_on_main);
    EXPECT_EQ(outcome.load(),
              static_cast<int>(answers ? LastResultWait::Handled : LastResultWait::PageDidNotAnswer));
    if (late) late(true);
  }
}

}  // namespace
}  // namespace tindlewick::shell
