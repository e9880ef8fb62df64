// The tray's look, menu and items over a fake host: what the user sees for
// each recording/update state and what each menu item sets going.

#include "tray/tray.h"

#include <gtest/gtest.h>

#include "support/fake_tray_host.h"
#include "support/fake_update_actions.h"
#include "support/fake_updater.h"
#include "support/manual_task_runner.h"
#include "support/process_log_capture.h"
#include "tray/tray_icons.h"

namespace tindlewick::tray {
namespace {

using test_support::FakeTrayHost;

// The functions that need no tray are checked by value: tray_look and tray_menu on small tables,
// draw_tray_icon by sampling pixels. The fixture then builds a tray on fakes through create_tray
// and reads back the last look and menu the tray pushed into the host's shared record. Tests set
// the inputs on state_ and updates_ first and then call the tray, which works out the new look
// from them. A menu choice enters through choose, and the work it queues waits in tasks_ until
// run_all, so the counters can be read before and after.
TEST(TrayLook, FollowsRecordingThenUpdateThenIdle) {
  struct Case {
    bool recording;
    std::optional<std::string> ready;
    std::string hotkey;
    TrayLook want;
  };
  // Recording outranks a waiting update: with 1.4.0 ready the look is still Recording, and the
  // same version gives UpdateReady once recording is false. The hotkey appears only in the idle
  // titles.
  const Case cases[] = {
      {false, std::nullopt, "Ctrl+Shift+Space", {TrayIcon::Idle, "Tindlewick - Ctrl+Shift+Space to record"}},
      // The idle text names the hotkey the user chose.
      {false, std::nullopt, "Alt+F9", {TrayIcon::Idle, "Tindlewick - Alt+F9 to record"}},
      {true, std::nullopt, "Alt+F9", {TrayIcon::Recording, "Tindlewick — recording…"}},
      {true, "1.4.0", "Alt+F9", {TrayIcon::Recording, "Tindlewick — recording…"}},
      {false,
       "1.4.0",
       "Alt+F9",
       {TrayIcon::UpdateReady, "Tindlewick — v1.4.0 downloaded. Restart to update."}},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_look(c.recording, c.ready, c.hotkey), c.want) << c.want.title;
}

TEST(TrayMenu, UpdateItemLeadsOnlyWhileAnUpdateWaits) {
  const std::vector<MenuItem> plain = {
      {"show", "Show Tindlewick"}, {"toggle", "Start / Stop Recording"}, {"quit", "Quit Tindlewick"}};
  EXPECT_EQ(tray_menu(std::nullopt), plain);
  // Built from the plain menu, so the comparison also holds the other three items to the same ids,
  // labels and order behind the new one.
  auto with_update = plain;
  with_update.insert(with_update.begin(), MenuItem{"update", "Restart to update (v2.0.1)"});
  EXPECT_EQ(tray_menu("2.0.1"), with_update);
}

TEST(TrayIcons, LogoWithRedOrOrangeBadgeInTheLowerRightQuarter) {
  const auto idle = draw_tray_icon(TrayIcon::Idle);
  const auto recording = draw_tray_icon(TrayIcon::Recording);
  const auto update = draw_tray_icon(TrayIcon::UpdateReady);
  // 512 x 512 pixels of four bytes (red, green, blue, alpha) make 1,048,576. A wrong size ends the
  // test before pixels are read from these buffers.
  ASSERT_EQ(idle.size(), 1'048'576u);
  ASSERT_EQ(recording.size(), 1'048'576u);
  // Transparent corners, an opaque logo.
  EXPECT_EQ(pixel_at(idle, 2, 2).a, 0);
  EXPECT_EQ(pixel_at(idle, 256, 60).a, 255);
  // The badge centre and its ring.
  EXPECT_EQ(pixel_at(recording, 392, 392), (Rgba{239, 68, 68, 255}));
  // The ring is sampled 102 pixels straight below the badge centre, at row 494 of 512. Its colour
  // differs with the badge: white around red, near black around orange.
  EXPECT_EQ(pixel_at(recording, 392, 392 + 102), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pixel_at(update, 392, 392), (Rgba{249, 115, 22, 255}));
  EXPECT_EQ(pixel_at(update, 392, 392 + 102), (Rgba{20, 20, 24, 255}));
  // The upper half is the same logo in all three.
  for (int y = 0; y < 256; y += 7)
    for (int x = 0; x < 512; x += 7) {
      // Steps of 7 give 37 rows of 74 points, enough to notice a badge that grows past row 256.
      // The fatal assert stops at the first differing pixel instead of reporting thousands.
      ASSERT_EQ(pixel_at(recording, x, y), pixel_at(idle, x, y));
      ASSERT_EQ(pixel_at(update, x, y), pixel_at(idle, x, y));
    }
}

class TrayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = create_tray(services(), FakeTrayHost::factory(host_));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use a
    // null tray_.
    ASSERT_TRUE(made);
    tray_ = std::move(*made);
  }
  TrayServices services() {
    return TrayServices{
        .state = *state_,
        .updates = updates_,
        .updater = updater_,
        .tasks = tasks_,
        .toggle_recording = [this]() -> Result<void> {
          // Counted before the failure check, so a refused toggle counts as an attempt too.
          ++toggles_;
          if (toggle_fails_) return std::unexpected(TindlewickError::recording("Already recording"));
          return {};
        },
        .show_main_window = [this] { ++main_shown_; },
    };
  }
  // Returns a copy, so nothing refers into the list once the lock is released. back() needs at
  // least one look, which creating the tray has already pushed.
  TrayLook last_look() {
    std::lock_guard lock(host_->mutex);
    return host_->looks.back();
  }
  std::vector<MenuItem> last_menu() {
    std::lock_guard lock(host_->mutex);
    return host_->menus.back();
  }
  void choose(std::string_view id) {
    // The handler is copied under the lock and called after its release, so whatever it sets going
    // can reach the host without finding the mutex held by this same thread.
    MenuHandler handler;
    {
      std::lock_guard lock(host_->mutex);
      handler = host_->on_item;
    }
    handler(id);
  }

  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::FakeUpdateActions updates_;
  test_support::FakeUpdater updater_;
  test_support::ManualTaskRunner tasks_;
  std::shared_ptr<FakeTrayHost::Shared> host_ = std::make_shared<FakeTrayHost::Shared>();
  // Declared after the state, fakes and host it works with, and so destroyed before them.
  std::unique_ptr<Tray> tray_;
  int toggles_ = 0;
  bool toggle_fails_ = false;
  int main_shown_ = 0;
};

TEST_F(TrayFixture, StartsIdleWithTheThreeItems) {
  EXPECT_EQ(last_look().icon, TrayIcon::Idle);
  EXPECT_EQ(last_menu().size(), 3u);
}

TEST_F(TrayFixture, UpdateReadyWhileRecordingShowsInTheMenuAtOnceAndInTheIconAfterTheStop) {
  state_->capturing = true;
  tray_->apply_indicator(true);
  updates_.set_ready("1.2.3");
  // This call takes no recording flag, so the tray must find out by itself that a recording runs.
  // The menu changes now while the icon stays.
  tray_->set_update_indicator();
  EXPECT_EQ(last_menu().front().id, "update");
  EXPECT_EQ(last_look().icon, TrayIcon::Recording);

  state_->capturing = false;
  // No second set_update_indicator is needed: the stop alone has to pick up the version that has
  // been waiting.
  tray_->apply_indicator(false);
  EXPECT_EQ(last_look(),
            (TrayLook{TrayIcon::UpdateReady, "Tindlewick — v1.2.3 downloaded. Restart to update."}));

  updates_.set_ready(std::nullopt);
  tray_->set_update_indicator();
  EXPECT_EQ(last_menu().front().id, "show");
  EXPECT_EQ(last_look().icon, TrayIcon::Idle);
}

TEST_F(TrayFixture, ARefreshShowsTheHotkeyOfTheSettingsLoadedAfterCreation) {
  // Made before the settings are read: the default hotkey.
  EXPECT_EQ(last_look().title, "Tindlewick - Ctrl+Shift+Space to record");
  struct Case {
    bool capturing;
    std::optional<std::string> ready;
    TrayLook want;
  };
  const Case cases[] = {
      {false, std::nullopt, {TrayIcon::Idle, "Tindlewick - Alt+F9 to record"}},
      // A refresh keeps what outranks the idle look.
      {true, std::nullopt, {TrayIcon::Recording, "Tindlewick — recording…"}},
      {false, "1.2.3", {TrayIcon::UpdateReady, "Tindlewick — v1.2.3 downloaded. Restart to update."}},
  };
  state_->app_settings.with([](auto& s) { s.hotkey = "Alt+F9"; });
  for (const auto& c : cases) {
    state_->capturing = c.capturing;
    updates_.set_ready(c.ready);
    // Counting the looks proves that the refresh pushed exactly one. Without it, last_look could
    // return an entry left by the round before.
    const auto before = host_->looks.size();
    tray_->refresh_look();
    ASSERT_EQ(host_->looks.size(), before + 1);
    EXPECT_EQ(last_look(), c.want);
  }
}

TEST_F(TrayFixture, IdleTitleFollowsTheHotkeySetting) {
  state_->app_settings.with([](auto& s) { s.hotkey = "Super+D"; });
  // The title is built from the setting as it stands at this call; no refresh_look comes in
  // between.
  tray_->apply_indicator(false);
  EXPECT_EQ(last_look().title, "Tindlewick - Super+D to record");
}

TEST_F(TrayFixture, ItemsRunTheirActionsOffTheMainLoop) {
  test_support::ProcessLogCapture logs;
  choose("show");
  // Showing the window happens inside the handler, before any queued task has run.
  EXPECT_EQ(main_shown_, 1);
  choose("toggle");
  choose("update");
  choose("quit");
  choose("no-such-item");
  // Nothing that blocks ran in the handler itself.
  EXPECT_EQ(toggles_, 0);
  EXPECT_EQ(updates_.restarts(), 0);
  EXPECT_EQ(updates_.quits(), 0);
  EXPECT_TRUE(updater_.checks().empty());

  // The four tasks match the four effects checked next: one update check, one toggle, one restart
  // and one quit. The unknown id adds nothing to them.
  EXPECT_EQ(tasks_.run_all(), 4);
  EXPECT_EQ(updater_.checks(), std::vector<bool>{false});
  EXPECT_EQ(toggles_, 1);
  EXPECT_EQ(updates_.restarts(), 1);
  EXPECT_EQ(updates_.quits(), 1);
  for (const char* line :
       {"Tray: Show window", "Tray: Toggle recording", "Tray: Restart to update", "Tray: Quit"})
    EXPECT_EQ(logs.lines_containing(line).size(), 1u) << line;
}

TEST_F(TrayFixture, FailuresOfToggleAndInstallAreLogged) {
  test_support::ProcessLogCapture logs;
  toggle_fails_ = true;
  updates_.fail_restart_with("signature mismatch");
  choose("toggle");
  choose("update");
  // Both failures come out of one run, so a failed toggle must not keep the install task from
  // running. The handler returns nothing to the menu, which leaves the log as the place to find
  // the errors.
  tasks_.run_all();
  EXPECT_EQ(logs.lines_containing("Tray: toggle failed: Recording error: Already recording").size(), 1u);
  EXPECT_EQ(logs.lines_containing("Tray: update install failed: signature mismatch").size(), 1u);
}

TEST(CreateTray, AHostThatCannotBeMadeFailsStartUp) {
  auto state = state::AppState::create();
  test_support::FakeUpdateActions updates;
  test_support::FakeUpdater updater;
  test_support::ManualTaskRunner tasks;
  auto made = create_tray(TrayServices{*state, updates, updater, tasks, [] { return Result<void>{}; }, [] {}},
                          FakeTrayHost::factory(std::make_shared<FakeTrayHost::Shared>(), /*fail=*/true));
  // Fatal, because reading error() from a result that holds a tray would be undefined behaviour.
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().to_string(), "IO error: no status notifier host");
}

}  // namespace
}  // namespace tindlewick::tray
