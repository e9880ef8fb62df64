// The pill controller over an in-memory window: creation and position
// restore, the position saves (one at a time), the watchdog on a fake clock,
// visibility, the hit rectangle, the context menu, its items and the
// commands.

#include "pill/pill.h"

#include <gtest/gtest.h>

#include <thread>

#include "pill/commands.h"
#include "runtime/worker_pool.h"
#include "support/fake_clock.h"
#include "support/fake_pill_window.h"
#include "support/fake_update_actions.h"
#include "support/file_contents.h"
#include "support/manual_task_runner.h"
#include "support/page_answer.h"
#include "support/process_log_capture.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace tindlewick::pill {
namespace {

using test_support::FakePillWindow;

// No window exists until a test calls create(), so files and settings can be prepared first. win_
// holds what the fake window records, and the test can read it from outside the pill.
class PillFixture : public ::testing::Test {
 protected:
  // Builds the controller only. The callbacks count calls or store exit codes instead of touching
  // a main window or ending the test process.
  std::shared_ptr<Pill> make_pill() {
    return Pill::create(PillServices{
        .state = *state_,
        .events = events_,
        .updates = updates_,
        .tasks = tasks_,
        .timers = timers_,
        .show_main_window = [this] { ++main_shown_; },
        .hide_main_window = [this] { ++main_hidden_; },
        .exit_process = [this](int code) { exits_.push_back(code); },
        .position_file = dir_ / "pill-position.json",
    });
  }
  void create(bool hide_when_idle = false) {
    // The setting is written before the window is made, because it decides whether the window
    // starts visible.
    state_->app_settings.with([&](auto& s) { s.hide_pill_when_idle = hide_when_idle; });
    pill_ = make_pill();
    ASSERT_TRUE(pill_->create_pill_window(FakePillWindow::factory(win_)));
  }
  // Lets the clock pass and runs what falls due, as the main loop and the
  // workers would.
  void pass(std::chrono::milliseconds time) {
    // The order matters: due timers hand their work to tasks_, and that work may post jobs to the
    // window, which run last. In another order the effects of a pass would show only after the
    // next one.
    clock_.advance(time);
    timers_.fire_due();
    tasks_.run_all();
    win_->run_jobs();
  }
  // f runs under the window's lock, so it must not call back into the pill. The result is returned
  // by value and can be used after the lock is gone.
  template <typename F>
  auto window(F f) {
    std::lock_guard lock(win_->mutex);
    return f(*win_);
  }
  test_support::PageAnswer call(const std::string& name, const nlohmann::json& args) {
    const auto commands = pill_commands(*pill_);
    const auto* command = ipc::find_command(commands, name);
    EXPECT_NE(command, nullptr) << name;
    EXPECT_EQ(command->runs_on, ipc::RunsOn::Main);
    auto reply = command->invoke(args);
    // A command may only post its work to the window, so the posted jobs are run before the test
    // looks at the result.
    win_->run_jobs();
    return test_support::page_answer(std::move(reply));
  }

  test_support::TempDir dir_;
  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::RecordingEventSink events_;
  test_support::FakeUpdateActions updates_;
  test_support::ManualTaskRunner tasks_;
  test_support::FakeClock clock_;
  runtime::TimerService timers_{clock_, tasks_};
  std::shared_ptr<FakePillWindow::Shared> win_ = std::make_shared<FakePillWindow::Shared>();
  // Declared below the services it was given, so it is destroyed before them.
  std::shared_ptr<Pill> pill_;
  int main_shown_ = 0;
  int main_hidden_ = 0;
  std::vector<int> exits_;
};

TEST_F(PillFixture, VisibleAtCreationUnlessHiddenWhenIdle) {
  create(false);
  EXPECT_TRUE(window([](auto& w) { return w.visible_at_creation; }));
  // A fresh record, so the second check cannot read what the first window left behind.
  win_ = std::make_shared<FakePillWindow::Shared>();
  create(true);
  EXPECT_FALSE(window([](auto& w) { return w.visible_at_creation; }));
}

TEST_F(PillFixture, NoSavedPositionGoesToTheDefaultAndAMoveIsSavedAndRestored) {
  create();
  EXPECT_EQ(window([](auto& w) { return w.position; }), (PillPosition{-12, 360}));

  // The user drags it: several moves, one save of the last position.
  for (int x : {200, 300, 400}) {
    // The position is set first, because on_moved carries no coordinates. The handler is called
    // after window() has returned and let go of the lock.
    window([&](auto& w) { return w.position = PillPosition{x, 100}; });
    win_->handlers.on_moved();
  }
  // Three moves queue a single task, and it writes the position as it stands when it runs: 400,
  // not 200.
  EXPECT_EQ(tasks_.run_all(), 1);
  EXPECT_EQ(test_support::read_all(dir_ / "pill-position.json"), R"({"px":400,"py":100})");

  // A restart puts it back there.
  pill_.reset();
  // The new window starts with nothing recorded while the directory stays, as after a restart. The
  // single move checked below shows that the pill goes straight to the saved place, without a stop
  // at the default.
  win_ = std::make_shared<FakePillWindow::Shared>();
  create();
  EXPECT_EQ(window([](auto& w) { return w.moves; }), (std::vector<PillPosition>{{400, 100}}));
}

TEST_F(PillFixture, MovesDuringASaveAreSavedOneWriteAfterAnotherEndingWithTheLast) {
  // The program's workers run saves side by side: the moves of a start-up
  // (the restore, the window manager's placement) and of a drag come while
  // a save is still writing. Each save replaces the file through the same
  // temporary file, so two at once take it from each other.
  test_support::ProcessLogCapture logs;
  // Real threads this time. With ManualTaskRunner the tasks run only when the test asks, so two
  // saves could never overlap.
  runtime::WorkerPool workers(8);
  auto pill = Pill::create(PillServices{
      .state = *state_,
      .events = events_,
      .updates = updates_,
      .tasks = workers,
      .timers = timers_,
      .show_main_window = [] {},
      .hide_main_window = [] {},
      .exit_process = [](int) {},
      .position_file = dir_ / "pill-position.json",
  });
  ASSERT_TRUE(pill->create_pill_window(FakePillWindow::factory(win_)));
  // A drag: a move every fraction of a millisecond, each while the saves of
  // the earlier ones may still be writing.
  for (int x = 1; x <= 300; ++x) {
    window([&](auto& w) { return w.position = PillPosition{x, 100}; });
    win_->handlers.on_moved();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The last save may still be waiting or writing when the loop ends, so the file is read only
  // once the workers are idle.
  workers.wait_idle();
  EXPECT_EQ(test_support::read_all(dir_ / "pill-position.json"), R"({"px":300,"py":100})");
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_EQ(logs.lines_containing("[Pill] Could not save the pill position").size(), 0u)
      << logs.lines_containing("[Pill] Could not save the pill position").front();
  pill.reset();
}

TEST_F(PillFixture, AMoveOffEveryMonitorIsNotSavedAndTheWatchdogBringsItBack) {
  create();
  test_support::ProcessLogCapture logs;
  window([](auto& w) { return w.position = PillPosition{-400, 100}; });
  win_->handlers.on_moved();
  // Running the tasks first gives a wrongly queued save the chance to write, which makes the
  // missing file a real proof.
  tasks_.run_all();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pill-position.json"));

  // The watchdog runs every 3 seconds: at 2999 ms the pill is still where it was, and one
  // millisecond more brings it back.
  pass(std::chrono::milliseconds(2999));
  EXPECT_EQ(window([](auto& w) { return w.position; }), (PillPosition{-400, 100}));
  pass(std::chrono::milliseconds(1));
  EXPECT_EQ(window([](auto& w) { return w.position; }), (PillPosition{-12, 360}));
  EXPECT_EQ(
      logs.lines_containing("[Pill] window sits off every connected monitor (x=-400, y=100) — resetting to "
                            "default position")
          .size(),
      1u);
}

TEST_F(PillFixture, SavedPositionOnADisconnectedMonitorFallsBackAndTheFileStays) {
  test_support::write_plain(dir_ / "pill-position.json", "[2500, 300]");
  create();
  EXPECT_EQ(window([](auto& w) { return w.position; }), (PillPosition{-12, 360}));
  // Falling back must not overwrite the file, since the monitor may be connected again later.
  EXPECT_EQ(test_support::read_all(dir_ / "pill-position.json"), "[2500, 300]");
}

TEST_F(PillFixture, DamagedPositionFileFallsBackWithALogLine) {
  test_support::ProcessLogCapture logs;
  // JSON cut off in the middle, as a write that was broken off would leave it. Creation still
  // succeeds, with the default position.
  test_support::write_plain(dir_ / "pill-position.json", "{\"px\":1");
  create();
  EXPECT_EQ(window([](auto& w) { return w.position; }), (PillPosition{-12, 360}));
  EXPECT_EQ(logs.lines_containing("[Pill] Ignoring damaged pill-position.json").size(), 1u);
}

TEST_F(PillFixture, WatchdogReshowsOnlyInAlwaysVisibleMode) {
  test_support::ProcessLogCapture logs;
  create(false);
  // Both flags are set, so the watchdog has to undo both; showing a window that stays minimized
  // would not be enough.
  window([](auto& w) {
    w.visible = false;
    return w.minimized = true;
  });
  pass(std::chrono::seconds(3));
  EXPECT_TRUE(window([](auto& w) { return w.visible && !w.minimized; }));
  EXPECT_EQ(logs.lines_containing("[Pill] window hidden/minimized in always-visible mode (visible=false, "
                                  "minimized=true) — re-showing")
                .size(),
            1u);

  // Every pass keeps asking to stay above, for as long as the process runs.
  const int above = window([](auto& w) { return w.keep_above; });
  pass(std::chrono::seconds(3));
  pass(std::chrono::seconds(3));
  EXPECT_EQ(window([](auto& w) { return w.keep_above; }), above + 2);

  // Hide-when-idle: the page decides, the watchdog leaves it hidden.
  state_->app_settings.with([](auto& s) { s.hide_pill_when_idle = true; });
  call("set_pill_visible", {{"visible", false}});
  pass(std::chrono::seconds(3));
  EXPECT_FALSE(window([](auto& w) { return w.visible; }));
}

TEST_F(PillFixture, EnsureOnTopFromAnotherThreadOnlyPostsToTheWindow) {
  create();
  window([](auto& w) { return w.visible = false; });
  // The join guarantees that the call has finished, so the window is unchanged because the work
  // was only posted, not because the thread was late.
  std::thread([&] { pill_->ensure_pill_on_top(); }).join();
  EXPECT_FALSE(window([](auto& w) { return w.visible; }));
  win_->run_jobs();
  EXPECT_TRUE(window([](auto& w) { return w.visible; }));
}

TEST_F(PillFixture, CommandsShowHideAndReshapeThePill) {
  create(true);
  EXPECT_EQ(call("set_pill_visible", {{"visible", true}}), test_support::PageAnswer(nullptr));
  EXPECT_TRUE(window([](auto& w) { return w.visible && w.keep_above > 0; }));
  call("set_pill_visible", {{"visible", false}});
  EXPECT_FALSE(window([](auto& w) { return w.visible; }));

  EXPECT_EQ(window([](auto& w) { return w.hit_rect; }), (native::HitRect{30, 8, 240, 32}));
  // The page's values are kept as they come, with the fraction and even the negative height. Both
  // the window and the controller must hold the same rectangle.
  call("set_pill_hit_rect", {{"x", 10}, {"y", 4.5}, {"w", 280}, {"h", -1}});
  EXPECT_EQ(window([](auto& w) { return w.hit_rect; }), (native::HitRect{10, 4.5, 280, -1}));
  EXPECT_EQ(pill_->hit_rect(), (native::HitRect{10, 4.5, 280, -1}));

  call("hide_to_tray", nlohmann::json::object());
  EXPECT_EQ(main_hidden_, 1);
  call("show_main_view", {{"view", "history"}});
  EXPECT_EQ(main_shown_, 1);
  // The payload is compared as JSON text, hence the quotes inside the string.
  EXPECT_EQ(events_.payload_texts("navigate-view"), std::vector<std::string>{R"("history")"});

  // The binder refuses ill-typed arguments before anything runs.
  auto refused = call("set_pill_visible", {{"visible", "yes"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error(),
      R"(invalid args `visible` for command `set_pill_visible`: invalid type: string "yes", expected a boolean)");
}

TEST_F(PillFixture, WithoutAWindowCommandsDoNothingAndSetVisibleWarns) {
  pill_ = make_pill();
  test_support::ProcessLogCapture logs;
  // The factory fails, so the pill lives on without a window, and the calls below must each cope
  // with that.
  ASSERT_FALSE(pill_->create_pill_window(FakePillWindow::factory(win_, /*fail=*/true)));
  pill_->set_pill_visible(true);
  pill_->pill_context_menu();
  pill_->ensure_pill_on_top();
  // More than three watchdog intervals, which must pass quietly without a window to look after.
  pass(std::chrono::seconds(10));
  EXPECT_EQ(logs.lines_containing("[Pill] set_pill_visible(true) — no pill window").size(), 1u);
  EXPECT_TRUE(window([](auto& w) { return w.menus.empty(); }));
}

TEST_F(PillFixture, ContextMenuLeadsWithTheUpdateOnlyWhileOneIsReady) {
  create();
  const std::vector<tray::MenuItem> plain = {{"pill_record", "Record"},
                                             {"pill_settings", "Settings"},
                                             {"pill_show", "Show Tindlewick"},
                                             tray::menu_separator(),
                                             {"pill_quit", "Quit Tindlewick"}};
  call("pill_context_menu", nlohmann::json::object());
  // The update becomes ready between two openings of the same pill's menu, so the items must be
  // built anew each time.
  updates_.set_ready("3.1.0");
  call("pill_context_menu", nlohmann::json::object());
  auto with_update = plain;
  with_update.insert(with_update.begin(), tray::MenuItem{"pill_update", "Restart to update (v3.1.0)"});
  EXPECT_EQ(window([](auto& w) { return w.menus; }),
            (std::vector<std::vector<tray::MenuItem>>{plain, with_update}));
}

TEST_F(PillFixture, MenuItemsShowViewsInstallOrQuitAtOnce) {
  create();
  test_support::ProcessLogCapture logs;
  // "pill_show" opens the record view just as "pill_record" does, so "record" is expected twice.
  for (const char* id : {"pill_record", "pill_show", "pill_settings"}) win_->handlers.on_menu_item(id);
  EXPECT_EQ(main_shown_, 3);
  EXPECT_EQ(events_.payload_texts("navigate-view"),
            (std::vector<std::string>{R"("record")", R"("record")", R"("settings")"}));

  // The failure must end in a log line. The attempt still counts as one restart below.
  updates_.fail_restart_with("archive truncated");
  win_->handlers.on_menu_item("pill_update");
  EXPECT_EQ(updates_.restarts(), 0) << "the install runs off the main loop";
  tasks_.run_all();
  EXPECT_EQ(updates_.restarts(), 1);
  EXPECT_EQ(logs.lines_containing("Pill menu: update install failed: archive truncated").size(), 1u);

  win_->handlers.on_menu_item("pill_quit");
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_EQ(updates_.quits(), 0) << "the pill's quit installs nothing";
  // An id that is not the pill's returns false, which tells the caller that it was not handled
  // here.
  EXPECT_FALSE(pill_->on_menu_event("show")) << "the tray's ids are not the pill's";
}

}  // namespace
}  // namespace tindlewick::pill
