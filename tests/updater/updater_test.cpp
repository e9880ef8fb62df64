// The updater's schedule and state machine on a fake clock and a scripted
// plug-in: when checks run, what each outcome does to the status, the held
// archive, the tray and the settings, and the two ways of installing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/page_answer.h"
#include "support/process_log_capture.h"
#include "updater/commands.h"
#include "updater/update_slot.h"
#include "updater_fixture.h"

namespace tindlewick::updater {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = UpdateStatus::Kind;

class UpdaterTest : public UpdaterFixture {};

TEST_F(UpdaterTest, LoopChecksFiveSecondsAfterStartThenEverySixHours) {
  plugin.offer_nothing();
  start(app);
  // One millisecond short of the delay. Firing the timers and draining the queue here as well
  // shows that the check was not scheduled yet, rather than spawned and waiting.
  clock.advance(4999ms);
  timers.fire_due();
  runner.run_all();
  EXPECT_EQ(plugin.checks(), 0);

  clock.advance(1ms);
  timers.fire_due();
  runner.run_all();
  EXPECT_EQ(plugin.checks(), 1);
  EXPECT_EQ(status(app), UpdateStatus::up_to_date());

  // Six hours are 21600 s. The fake clock stands still while a round runs, so after 21599 s the
  // count is still 1 and the next second makes it 2.
  clock.advance(6h - 1s);
  timers.fire_due();
  runner.run_all();
  EXPECT_EQ(plugin.checks(), 1);
  clock.advance(1s);
  timers.fire_due();
  runner.run_all();
  EXPECT_EQ(plugin.checks(), 2);
  EXPECT_EQ(timers.pending(), 1u);  // the next round is waiting
}

TEST_F(UpdaterTest, UnforcedChecksWithinHalfAnHourOfTheLastStartAnswerTheStatusWithoutAsking) {
  plugin.fail_check("feed down");
  EXPECT_EQ(check(app, false), UpdateStatus::error("feed down"));
  // The time is recorded although the check failed. That is what lets the next unforced check
  // answer from the stored status instead of asking a feed that is down again and again.
  const auto first_at = get_update_check_info(app).last_check_at;
  ASSERT_TRUE(first_at.has_value());
  EXPECT_EQ(*first_at, 1'700'000'000u);

  events.clear();
  clock.advance(10min);
  EXPECT_EQ(check(app, false), UpdateStatus::error("feed down"));  // a failed check counts too
  EXPECT_EQ(plugin.checks(), 1);
  EXPECT_THAT(statuses(), IsEmpty());
  // A check answered from the status must not move the recorded time, or frequent polling would
  // keep pushing the next real check away.
  EXPECT_EQ(get_update_check_info(app).last_check_at, first_at);

  plugin.offer_nothing();
  EXPECT_EQ(check(app, true), UpdateStatus::up_to_date());  // forced
  EXPECT_EQ(plugin.checks(), 2);

  // The half hour runs from the latest real check, here the forced one at 600 s. At 600 + 1799 =
  // 2399 s the feed is not asked, though more than 1800 s have passed since the first check; one
  // second later it is.
  clock.advance(1799s);
  check(app, false);
  EXPECT_EQ(plugin.checks(), 2);
  clock.advance(1s);
  check(app, false);
  EXPECT_EQ(plugin.checks(), 3);
}

TEST_F(UpdaterTest, ACheckWhileOneRunsAnswersTheCurrentStatusAtOnce) {
  plugin.offer("0.7.0");
  plugin.set_archive(std::string(100, 'a'), 10);
  plugin.hold_downloads();
  std::optional<UpdateStatus> first;
  // The first check needs a thread of its own, because the held download blocks it until
  // release_downloads().
  std::thread running([&] { first = check(app, true); });
  // Without this wait the calls below could come before the download and see an earlier status.
  ASSERT_TRUE(plugin.wait_for_downloads(1));

  // The first piece (10 %) was reported before the download stopped.
  EXPECT_EQ(check(app, true), UpdateStatus::downloading("0.7.0", 10));
  // Forced or not makes no difference here: a running check is reason enough to answer with the
  // status.
  EXPECT_EQ(check(app, false), UpdateStatus::downloading("0.7.0", 10));
  plugin.release_downloads();
  // The other thread writes the answer, so it may be read only after the join.
  running.join();
  EXPECT_EQ(first, UpdateStatus::ready("0.7.0", "", false));
  // The two calls made in the middle started neither a check nor a download of their own.
  EXPECT_EQ(plugin.checks(), 1);
  EXPECT_EQ(plugin.downloads(), 1);
}

TEST_F(UpdaterTest, ProgressMovesInStepsOfFiveAndReachesOneHundredOnce) {
  plugin.offer("0.7.0", "Fixes");
  // Pieces of 30 out of 1000 bytes move the progress by 3 % each, which is less than one step.
  plugin.set_archive(std::string(1000, 'x'), 30);
  EXPECT_EQ(check(app, true), UpdateStatus::ready("0.7.0", "Fixes", false));
  std::vector<int> reported;
  for (const auto& payload : events.payloads("update-status"))
    if (payload["status"] == "downloading") reported.push_back(payload["progress"].get<int>());
  // The 0 is sent as the download starts. 3 % is too small a move, so 6 % after 60 bytes comes
  // next, and then every second piece up to 96 %. The piece at 99 % is skipped, and the last 10
  // bytes give 100, which is reported although it is only 4 above 96.
  EXPECT_THAT(reported, ElementsAre(0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 100));
  EXPECT_EQ(statuses().front(), R"({"status":"checking"})");
  EXPECT_EQ(statuses().back(), R"({"status":"ready","version":"0.7.0","notes":"Fixes","beta":false})");
}

TEST_F(UpdaterTest, ADownloadWithoutADeclaredLengthReportsNoProgress) {
  plugin.offer("0.7.0");
  // Without a total there is no percentage to work out, so the 0 sent at the start stays the only
  // downloading event and no 100 follows.
  plugin.set_archive(std::string(1000, 'x'), 30, /*declare_length=*/false);
  check(app, true);
  EXPECT_THAT(statuses(), ElementsAre(R"({"status":"checking"})",
                                      R"({"status":"downloading","version":"0.7.0","progress":0})",
                                      R"({"status":"ready","version":"0.7.0","notes":"","beta":false})"));
}

TEST_F(UpdaterTest, AFailingCheckWithAnUpdateHeldChangesNothing) {
  hold_ready("0.7.0");
  // Read after hold_ready, which has already moved the counter by reaching ready.
  const int indicator_before = indicator_updates;
  events.clear();
  test_support::ProcessLogCapture logs;
  // The two failures come from different places: this one from asking the feed, the next one from
  // building the updater before anything is asked. Both leave the held update as it is and are
  // only logged, the second with a prefix.
  plugin.fail_check("feed down");
  EXPECT_EQ(check(app, true).kind, Kind::Ready);
  plugin.fail_build("no key");
  EXPECT_EQ(check(app, true).kind, Kind::Ready);
  // Not even "checking" is sent while an archive is held, so a page that shows the ready update
  // keeps showing it during the check.
  EXPECT_THAT(statuses(), IsEmpty());
  EXPECT_EQ(indicator_updates, indicator_before);
  EXPECT_EQ(logs.lines_containing("[Updater] feed down").size(), 1u);
  EXPECT_EQ(logs.lines_containing("[Updater] updater setup: no key").size(), 1u);
}

TEST_F(UpdaterTest, SetupFailureWithNothingHeldIsAnError) {
  plugin.fail_build("no key");
  // The same failure as in the test above, but with no held update to protect it becomes the
  // status and is sent to the page.
  EXPECT_EQ(check(app, true), UpdateStatus::error("updater setup: no key"));
  EXPECT_EQ(statuses().back(), R"({"status":"error","message":"updater setup: no key"})");
}

TEST_F(UpdaterTest, NoUpdateDropsAHeldArchiveAndTheTrayItem) {
  hold_ready("0.7.0");
  // The indicator is refreshed when the status becomes ready and again when it stops being ready,
  // hence 1 here and 2 below.
  EXPECT_EQ(indicator_updates, 1);
  plugin.offer_nothing();
  EXPECT_EQ(check(app, true), UpdateStatus::up_to_date());
  EXPECT_EQ(indicator_updates, 2);
  // The archive goes together with the status; otherwise an update that the feed has withdrawn
  // could still be installed.
  EXPECT_EQ(install_and_restart(app).error().to_string(), "No update is downloaded yet.");
}

TEST_F(UpdaterTest, TheDismissedVersionCountsAsUpToDateAndANewerOneDownloads) {
  set_dismissed("0.7.0");
  test_support::ProcessLogCapture logs;
  plugin.offer("0.7.0");
  EXPECT_EQ(check(app, true), UpdateStatus::up_to_date());
  // The version is compared after the feed has answered but before the archive is fetched.
  EXPECT_EQ(plugin.downloads(), 0);
  EXPECT_EQ(logs.lines_containing("[Updater] v0.7.0 available but dismissed by the user").size(), 1u);
  // The dismissal covers one version. 0.7.0 is still stored as dismissed, but 0.7.1 does not equal
  // it and is downloaded.
  plugin.offer("0.7.1");
  EXPECT_EQ(check(app, true).kind, Kind::Ready);
}

TEST_F(UpdaterTest, TheHeldVersionOfferedAgainIsAnnouncedAgainWithoutDownloading) {
  hold_ready("0.7.0");
  events.clear();
  EXPECT_EQ(check(app, true), UpdateStatus::ready("0.7.0", "notes of 0.7.0", false));
  // Still the one download made by hold_ready: the offered version equals the held one, so the
  // archive is kept and only the ready status is sent again.
  EXPECT_EQ(plugin.downloads(), 1);
  EXPECT_THAT(statuses(),
              ElementsAre(R"({"status":"ready","version":"0.7.0","notes":"notes of 0.7.0","beta":false})"));
}

TEST_F(UpdaterTest, AFailedDownloadOfANewerVersionIsAnErrorButTheOlderArchiveStillInstalls) {
  // Distinct bytes, so that the list of installs can show which archive was used.
  hold_ready("0.7.0", "old archive");
  plugin.offer("0.8.0");
  plugin.fail_download("the signature check failed: no match");
  EXPECT_EQ(check(app, true), UpdateStatus::error("download failed: the signature check failed: no match"));
  EXPECT_EQ(indicator_updates, 2);  // ready went away at "downloading"
  // Installing goes by the held archive and not by the status, which is an error at this point.
  // restart_failure keeps its default text here, so the call ends in an error even though the
  // install itself succeeded.
  EXPECT_EQ(install_and_restart(app).error().to_string(),
            "install failed: the new version is installed but could not be "
            "started: exec refused");
  EXPECT_THAT(plugin.installs(), ElementsAre(std::pair<std::string, std::string>("0.7.0", "old archive")));
}

TEST_F(UpdaterTest, DismissingDuringTheDownloadDropsTheFinishedArchive) {
  plugin.offer("0.7.0");
  plugin.set_archive(std::string(100, 'a'), 10);
  plugin.hold_downloads();
  std::optional<UpdateStatus> answer;
  std::thread running([&] { answer = check(app, true); });
  ASSERT_TRUE(plugin.wait_for_downloads(1));
  // The dismissal arrives while the check is stopped inside the download, after the check has
  // already compared versions. The check therefore has to look at the dismissed version again once
  // it has the bytes, or it would announce 0.7.0 as ready right after the user declined it.
  ASSERT_TRUE(dismiss_update(app, "0.7.0").has_value());
  plugin.release_downloads();
  running.join();

  EXPECT_EQ(answer, UpdateStatus::up_to_date());
  EXPECT_EQ(status(app), UpdateStatus::up_to_date());
  EXPECT_EQ(statuses().back(), R"({"status":"up-to-date"})");
  EXPECT_EQ(install_and_restart(app).error().to_string(), "No update is downloaded yet.");
}

TEST_F(UpdaterTest, TheBetaChannelAddsItsHeaderOnlyWhenOn) {
  plugin.offer_nothing();
  check(app, true);
  // The updater is built anew for each check, so a changed setting takes effect at the next one
  // without a restart.
  state->app_settings.with([](settings::AppSettings& s) { s.beta_updates = true; });
  check(app, true);
  const auto headers = plugin.build_headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_THAT(headers[0], IsEmpty());
  EXPECT_THAT(headers[1], ElementsAre(http::Header{"X-TW-Channel", "beta"}));
  EXPECT_TRUE(get_update_check_info(app).beta);
}

TEST_F(UpdaterTest, AStorePackagedCopyAnswersIdleAndNeverAsks) {
  // The fixture's own context was built as not packaged, so this test needs a second one with the
  // field changed.
  auto s = services();
  s.packaged = true;
  UpdaterContext packaged_app(std::move(s));
  EXPECT_EQ(check(packaged_app, true), UpdateStatus::idle());
  EXPECT_EQ(plugin.builds(), 0);
  // The sink is shared with the fixture, so an empty list shows that the packaged context did not
  // even send "checking", although the check was forced.
  EXPECT_THAT(events.names(), IsEmpty());
  EXPECT_EQ(get_update_check_info(packaged_app).last_check_at, std::nullopt);
}

TEST_F(UpdaterTest, InstallAndRestartHidesTheWindowsInstallsAndRestarts) {
  hold_ready("0.7.0", "bytes");
  restart_failure.clear();
  // The restart of a real run does not come back; the fake does, so the
  // outcome after it is the restart failure path.
  auto outcome = install_and_restart(app);
  EXPECT_EQ(restarts, 1);
  EXPECT_THAT(plugin.installs(), ElementsAre(std::pair<std::string, std::string>("0.7.0", "bytes")));
  // Only the first call is pinned, because the failure path after the restart may touch the
  // windows again.
  EXPECT_EQ(windows.calls().front(), "hide_all");
  auto sent = statuses();
  // Searched for anywhere in the list instead of at its end, since the failure that follows the
  // restart can send a later status.
  EXPECT_NE(std::find(sent.begin(), sent.end(), R"({"status":"installing","version":"0.7.0"})"), sent.end());
  EXPECT_FALSE(outcome.has_value());
}

TEST_F(UpdaterTest, AFailedInstallShowsTheWindowsAgainClearsTheQuitFlagAndReportsTheError) {
  // Names the window that is expected to come back once the install has failed.
  windows.reset({"main"});
  hold_ready("0.7.0");
  plugin.fail_install("disk full");
  EXPECT_EQ(install_and_restart(app).error().to_string(), "install failed: disk full");
  EXPECT_THAT(windows.calls(), ElementsAre("hide_all", "show main"));
  // The install sets this flag, and the program keeps running after the failure. Left set, it
  // would mark a running program as quitting.
  EXPECT_FALSE(state->quit_requested.load());
  EXPECT_EQ(status(app), UpdateStatus::error("install failed: disk full"));
  EXPECT_EQ(restarts, 0);
  // The archive is not put back.
  EXPECT_EQ(install_and_restart(app).error().to_string(), "No update is downloaded yet.");
}

TEST_F(UpdaterTest, QuittingInstallsAHeldUpdateSilentlyAndExitsWithZero) {
  // With nothing held, quitting goes straight to the exit.
  install_on_quit(app);
  EXPECT_THAT(exits, ElementsAre(0));
  EXPECT_THAT(plugin.installs(), IsEmpty());

  hold_ready("0.7.0");
  plugin.fail_install("disk full");
  test_support::ProcessLogCapture logs;
  install_on_quit(app);
  EXPECT_THAT(exits, ElementsAre(0, 0));
  // The attempt is recorded although it failed, so this shows that the install was tried before
  // the exit.
  EXPECT_EQ(plugin.installs().size(), 1u);
  // Unlike in install_and_restart, the flag stays set and no window is hidden or shown, because
  // the program ends whether or not the install worked.
  EXPECT_TRUE(state->quit_requested.load());
  EXPECT_THAT(windows.calls(), IsEmpty());
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(logs.lines_containing("[Updater] install on quit failed: disk full").size(), 1u);
}

TEST_F(UpdaterTest, WhileInstallingEveryCheckAnswersInstalling) {
  hold_ready("0.7.0");
  // Set by hand, because install_and_restart runs to its end on the calling thread and would leave
  // no moment in between to check.
  set_status(app, UpdateStatus::installing("0.7.0"));
  const int checks_before = plugin.checks();
  EXPECT_EQ(check(app, true), UpdateStatus::installing("0.7.0"));
  EXPECT_EQ(plugin.checks(), checks_before);
}

// The user installs the held 0.7.0 while a check downloads 0.8.0: the rest of
// that download (progress, its end, its failure) must not replace
// "installing", and 0.8.0 is never announced as ready.
TEST_F(UpdaterTest, ACheckDownloadingDuringAnInstallChangesNothing) {
  struct Case {
    std::string name;
    // Handed to fail_download as it is; nullopt lets the download complete.
    std::optional<std::string> download_error;
  };
  const std::vector<Case> cases = {{"download completes", std::nullopt},
                                   {"download fails", "the signature check failed: no match"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new plug-in for each case starts its counts at zero, which the wait for the second
    // download relies on.
    test_support::FakeUpdatePlugin racing;
    UpdaterContext racing_app(services(racing));
    racing.offer("0.7.0");
    racing.set_archive("old archive");
    ASSERT_EQ(check(racing_app, true).kind, Kind::Ready);

    racing.offer("0.8.0");
    racing.set_archive(std::string(100, 'n'), 10);
    racing.fail_download(c.download_error);
    racing.hold_downloads();
    std::optional<UpdateStatus> check_answer;
    std::thread checking([&] { check_answer = check(racing_app, true); });
    // The first download was that of 0.7.0, so the second is the one that is now being held.
    ASSERT_TRUE(racing.wait_for_downloads(2));
    ASSERT_EQ(status(racing_app), UpdateStatus::downloading("0.8.0", 10));

    // The install runs until the restart; the download finishes meanwhile.
    std::vector<std::string> during_install;
    std::optional<UpdateStatus> at_restart;
    auto s = services(racing);
    // The restart callback runs in the middle of the install, which makes the race repeatable: it
    // lets the download go, waits for the check to end and records what changed, all before the
    // install can continue.
    s.restart = [&] {
      // Statuses sent up to here, such as "installing", belong to the install. Only those sent
      // after this count are blamed on the check.
      const auto before = events.payload_texts("update-status").size();
      racing.release_downloads();
      checking.join();
      const auto after = events.payload_texts("update-status");
      during_install.assign(after.begin() + static_cast<std::ptrdiff_t>(before), after.end());
      at_restart = status(racing_app);
      return std::string("exec refused");
    };
    // A second context is needed to swap the restart callback. It still finds the archive that
    // racing_app holds, and racing_app sees its "installing", because both are built on the same
    // state.
    UpdaterContext installing(std::move(s));
    const auto installed = install_and_restart(installing);

    EXPECT_EQ(at_restart, UpdateStatus::installing("0.7.0"));
    EXPECT_EQ(check_answer, UpdateStatus::installing("0.7.0"));
    EXPECT_THAT(during_install, IsEmpty());
    EXPECT_THAT(racing.installs(), ElementsAre(std::pair<std::string, std::string>("0.7.0", "old archive")));
    // The restart failed here, so the install's own error is the last word.
    EXPECT_EQ(installed.error().to_string(),
              "install failed: the new version is installed but could not be started: exec refused");
    EXPECT_EQ(status(racing_app).kind, Kind::Error);
    events.clear();
  }
}

TEST_F(UpdaterTest, DismissSavesDropsTheArchiveAndFailsWithTheSaveError) {
  hold_ready("0.7.0");
  // The text does not match the held 0.7.0, yet the archive is dropped: dismissing does not
  // compare the version with what is held.
  ASSERT_TRUE(dismiss_update(app, "0.6.99").has_value());  // any text
  EXPECT_EQ(status(app), UpdateStatus::up_to_date());
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(install_and_restart(app).error().to_string(), "No update is downloaded yet.");

  // The setting is changed before it is saved and is not rolled back, so a failed save returns an
  // error while the new value stays in effect.
  save_result = std::unexpected(TindlewickError::io("disk full"));
  EXPECT_EQ(dismiss_update(app, "0.8.0").error().to_string(), "IO error: disk full");
  EXPECT_EQ(state->app_settings.get().dismissed_update_version, "0.8.0");  // kept in memory
}

TEST_F(UpdaterTest, PostUpdateNoticeNamesThePreviousVersionOnce) {
  // With no earlier version stored there is nothing to name. The running version is saved, so the
  // next call finds it equal and neither reports nor saves.
  EXPECT_EQ(take_post_update_notice(app).value(), std::nullopt);  // first run: saved, no notice
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(take_post_update_notice(app).value(), std::nullopt);
  EXPECT_EQ(saves, 1);

  state->app_settings.with([](settings::AppSettings& s) { s.last_run_version = "0.6.10"; });
  // 0.6.10 differs from the running 0.6.17, so it is returned and replaced; the call after it has
  // nothing left to report.
  EXPECT_EQ(take_post_update_notice(app).value(), "0.6.10");
  EXPECT_EQ(take_post_update_notice(app).value(), std::nullopt);

  state->app_settings.with([](settings::AppSettings& s) { s.last_run_version = "0.6.11"; });
  save_result = std::unexpected(TindlewickError::settings("no folder"));
  // When the save fails, the error is returned in place of the notice for 0.6.11.
  EXPECT_EQ(take_post_update_notice(app).error().to_string(), "Settings error: no folder");
}

TEST_F(UpdaterTest, BackgroundChecksRunInATaskOfTheirOwn) {
  plugin.offer_nothing();
  BackgroundChecks checks(app);
  checks.check(true);
  // check() has only queued the work at this point; the feed is asked when the queue is run.
  EXPECT_EQ(plugin.checks(), 0);
  EXPECT_EQ(runner.run_all(), 1);
  EXPECT_EQ(plugin.checks(), 1);
}

TEST_F(UpdaterTest, TheBeforeExitCallbackSetsTheQuitFlag) {
  // Uses the built updater directly and not install_and_restart, so the flag can only come from
  // the callback that build_updater attached.
  auto built = build_updater(app, false);
  ASSERT_TRUE(built.has_value());
  (*built)->install({.version = "0.7.0"}, "bytes");
  EXPECT_TRUE(state->quit_requested.load());
}

// ---- Commands ----

const ipc::Command& command(const std::vector<ipc::Command>& table, std::string_view name) {
  const auto* found = ipc::find_command(table, name);
  EXPECT_NE(found, nullptr) << name;
  return *found;
}

TEST_F(UpdaterTest, CommandsAnswerAsTheWebSideExpects) {
  const auto table = updater_commands(app);
  EXPECT_EQ(table.size(), 8u);
  using Json = nlohmann::json;
  EXPECT_EQ(command(table, "get_update_status").invoke(Json::object())->dump(), R"({"status":"idle"})");
  // 21600 is the six-hour interval in seconds, and the time is null because no check has run yet.
  EXPECT_EQ(command(table, "get_update_check_info").invoke(Json::object())->dump(),
            R"({"last_check_at":null,"interval_secs":21600,"beta":false,"current_version":"0.6.17"})");
  EXPECT_EQ(test_support::page_answer(command(table, "install_update").invoke(Json::object())),
            std::unexpected(std::string("No update is downloaded yet.")));
  EXPECT_EQ(command(table, "install_update").runs_on, ipc::RunsOn::Runtime);
  EXPECT_EQ(command(table, "check_for_updates").runs_on, ipc::RunsOn::Runtime);
  EXPECT_EQ(command(table, "debug_update_check").runs_on, ipc::RunsOn::Runtime);
  EXPECT_EQ(command(table, "dismiss_update").runs_on, ipc::RunsOn::Main);

  EXPECT_EQ(test_support::page_answer(command(table, "check_for_updates").invoke(Json::object())),
            std::unexpected(std::string("invalid args `force` for command `check_for_updates`: command "
                                        "check_for_updates missing required key force")));
  EXPECT_FALSE(command(table, "check_for_updates").invoke(Json{{"force", "yes"}}).has_value());
  // Both the missing key and the text "yes" were turned down before an updater was built, so bad
  // arguments cost no request.
  EXPECT_EQ(plugin.builds(), 0);
  plugin.offer_nothing();
  EXPECT_EQ(command(table, "check_for_updates").invoke(Json{{"force", true}})->dump(),
            R"({"status":"up-to-date"})");

  // Sets the quit flag even though no archive is held at this point.
  EXPECT_EQ(command(table, "begin_update_install").invoke(Json::object())->dump(), "null");
  EXPECT_TRUE(state->quit_requested.load());
  EXPECT_EQ(command(table, "dismiss_update").invoke(Json{{"version", "0.7.0"}})->dump(), "null");
  // No earlier version is stored in this test's state, so this counts as a first run and the reply
  // is null.
  EXPECT_EQ(command(table, "take_post_update_notice").invoke(Json::object())->dump(), "null");
}

}  // namespace
}  // namespace tindlewick::updater
