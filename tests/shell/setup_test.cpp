/*
 * Runs the start-up sequence against fakes and checks the order of its steps, what they leave in
 * the shared state and what gets reported. The fixture builds a service table whose callbacks
 * mostly append a name to one call log and answer from fixture fields, so a test sets fields,
 * calls the sequence and then reads the log, the state and the recorders. Running it twice on one
 * fixture stands for two launches, since the temporary folder and recorders persist while the
 * settings are loaded afresh. The later tests call smaller helpers directly: log lines, GPU crash
 * recovery, window closing and showing, and launch links.
 */
#include "shell/setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/app_events.h"
#include "shell/gpu_recovery.h"
#include "support/fake_clock.h"
#include "support/fake_window_host.h"
#include "support/file_contents.h"
#include "support/recording_event_sink.h"
#include "support/recording_step_reporter.h"
#include "support/temp_dir.h"

namespace tindlewick::shell {
namespace {

using ::testing::ElementsAre;

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    // The wall clock is pinned because the session id is built from it: the first test expects
    // this nanosecond count in hex, a dash, then the 1f2e handed to the step reporter below.
    clock_.set_wall(std::chrono::system_clock::time_point(std::chrono::nanoseconds(0x17a2b3c4d5e6f708)));
  }
  // The callbacks capture `this`, so the returned table must not outlive the fixture. Most read
  // their fields when called, so a test may still change an answer after building the table.
  SetupServices services(std::vector<std::string> args = {"/usr/bin/tindlewick"}) {
    return SetupServices{
        .state = state_,
        .events = events_,
        .steps = {telemetry_, clock_, 0x1f2e, state_},
        .windows = windows_,
        .args = std::move(args),
        .packaged = false,
        .hotkeys_registered = step("hotkeys_registered"),
        .open_windows = step_result("windows", windows_ok_),
        .create_tray = step_result("tray", tray_ok_),
        .start_updater = step("updater"),
        .load_settings =
            [this] {
              calls_.push_back("settings");
              // Replaces the whole settings object, so changes an earlier run made in memory are
              // gone, as after a real restart. To alter what the next launch sees, change
              // `loaded_`, not the state.
              state_.app_settings.with([&](auto& s) { s = loaded_; });
            },
        .save_settings = [this]() -> Result<void> {
          // Logs the save but stores nothing back into `loaded_`, so a saved setting does not
          // reach the next run.
          calls_.push_back("save");
          return {};
        },
        .machine_id =
            [this] {
              calls_.push_back("machine_id");
              return std::optional<std::string>("m-1");
            },
        .install_id =
            [this] {
              calls_.push_back("install_id");
              return install_id::InstallId{"i-1", ephemeral_};
            },
        .stored_user_token =
            [this] {
              calls_.push_back("token");
              return token_;
            },
        .claim_launch_link = [this](const std::string& link) { calls_.push_back("link " + link); },
        .query_capabilities =
            [this] {
              calls_.push_back("caps");
              return caps_;
            },
        .data_dir = dir_.path(),
        .gpu_sentinel = dir_ / "gpu_inference_active",
        .migrate_models =
            [this] {
              calls_.push_back("migrate");
              return migration_;
            },
        .remove_partial_downloads = step("partial_downloads"),
        .auto_load_model = step("auto_load"),
        .has_any_local_model = [this] { return has_model_; },
        .preload_engine = step("preload"),
        .setup_hotkeys = step_result("hotkeys", hotkeys_ok_),
        .show_hotkey = step("show_hotkey"),
        .create_pill = step_result("pill", pill_ok_),
        .on_main_window_close = [this] { return on_main_window_close(state_, windows_); },
    };
  }
  std::function<void()> step(std::string name) {
    return [this, name] { calls_.push_back(name); };
  }
  // The flag is held by reference and read when the step runs. It must therefore outlive the
  // returned function, which the fixture's fields do.
  std::function<Result<void>()> step_result(std::string name, bool& ok) {
    return [this, name, &ok]() -> Result<void> {
      // Logged before the flag is checked, so a failing step still appears as the last entry of
      // the log.
      calls_.push_back(name);
      // The same error kind serves all the steps made here; the failure test relies on that when
      // it expects "Hotkey error: tray failed" for the tray.
      if (!ok) return std::unexpected(TindlewickError::hotkey(name + " failed"));
      return {};
    };
  }
  // Flattens the reports to "step status", for example "app_launch completed", so that a test can
  // compare whole sequences. Reports accumulate over all runs on the same fixture.
  std::vector<std::string> steps_reported() const {
    std::vector<std::string> out;
    for (const auto& s : telemetry_.steps()) out.push_back(s.step + " " + s.status);
    return out;
  }

  test_support::TempDir dir_;
  state::AppState state_;
  test_support::RecordingEventSink events_;
  test_support::RecordingStepReporter telemetry_;
  test_support::FakeClock clock_;
  test_support::FakeWindowHost windows_;
  std::vector<std::string> calls_;
  // What the next launch loads. A test edits it between runs to imitate a user's changed setting.
  settings::AppSettings loaded_{};
  bool windows_ok_ = true;
  bool tray_ok_ = true;
  bool hotkeys_ok_ = true;
  bool pill_ok_ = true;
  bool ephemeral_ = false;
  bool has_model_ = true;
  std::optional<std::string> token_;
  whisper::models::MigrationCounts migration_{};
  // The 9000 is the available memory: it appears in the report as ram_avail_mb but not in the
  // stored fingerprint.
  web_host::SystemCapabilities caps_{"Test CPU", 8, 16000, 9000, 2, "Mic", "not_initialised", "", "unknown"};
};

// One argument uses the program's own scheme and one a foreign scheme. Just the first is claimed,
// so the log holds a single "link" entry.
TEST_F(SetupTest, RunsTheStepsInOrderAndFillsTheIdentity) {
  token_ = "tok";
  auto s = services({"/usr/bin/tindlewick", "tindlewick://claim?token=abc", "other://x"});
  ASSERT_TRUE(run_setup(s).has_value());
  // The hotkeys as soon as the settings and the identifiers their telemetry
  // names are there; the windows right after them, then the rest.
  EXPECT_THAT(calls_,
              ElementsAre("settings", "machine_id", "install_id", "hotkeys", "hotkeys_registered", "windows",
                          "tray", "show_hotkey", "updater", "token", "link tindlewick://claim?token=abc",
                          "caps", "save", "migrate", "partial_downloads", "auto_load", "preload", "pill"));
  EXPECT_EQ(state_.machine_id.get(), "m-1");
  EXPECT_EQ(state_.install_id.get(), "i-1");
  EXPECT_EQ(state_.user_token.get(), "tok");
  // Without the silent flag the close handler is the sole window operation; a hide would add a
  // second entry here.
  EXPECT_EQ(windows_.ops, std::vector<std::string>{"close-handler main"});
  const auto steps = telemetry_.steps();
  // An assertion that stops the test, because the lines below index both reports.
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].step, "app_launch");
  EXPECT_EQ(steps[0].details, "install_source=direct");
  EXPECT_EQ(steps[0].session_id, "17a2b3c4d5e6f708-1f2e");
  // Both reports of one launch share a session id, which ties them together.
  EXPECT_EQ(steps[1].session_id, steps[0].session_id);
  EXPECT_EQ(steps[1].details,
            "cpu=Test CPU (8 cores), ram_mb=16000, ram_avail_mb=9000, mic_count=2, default_mic=Mic, "
            "whisper_backend=not_initialised, recording_mode=toggle, gpu_vendor=unknown");
  // The launch report already carries the stored token, so it has to go out after the token step
  // has filled the identity.
  EXPECT_EQ(steps[0].identity.user_token, "tok");
}

TEST_F(SetupTest, AHotkeyWindowsOrTrayFailureStopsStartUpAtThatStep) {
  struct Case {
    std::string step;
    // Points at the fixture flag to clear, so that one loop body can fail a different step per
    // row.
    bool* ok;
    std::vector<std::string> ran;
  };
  // The calls made before any of the three failures can happen. A failure in "hotkeys" ends the
  // log here, without "hotkeys_registered", which follows only a success.
  const std::vector<std::string> before_hotkeys = {"settings", "machine_id", "install_id", "hotkeys"};
  auto then = [&](std::vector<std::string> more) {
    auto all = before_hotkeys;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      {"hotkeys", &hotkeys_ok_, before_hotkeys},
      {"windows", &windows_ok_, then({"hotkeys_registered", "windows"})},
      {"tray", &tray_ok_, then({"hotkeys_registered", "windows", "tray"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    calls_.clear();
    // The flags are set again first; otherwise the failure of the previous row would stop this run
    // too early.
    hotkeys_ok_ = windows_ok_ = tray_ok_ = true;
    *c.ok = false;
    // The silent flag is passed so that the check on window operations also proves that no hide
    // happens after a failure.
    auto s = services({"/usr/bin/tindlewick", "--silent"});
    const auto result = run_setup(s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "Hotkey error: " + c.step + " failed");
    EXPECT_EQ(calls_, c.ran);
    EXPECT_TRUE(windows_.ops.empty());  // no close handler, no hide
  }
}

// A failure is passed as the name of the hotkey that was not taken. The early line also changes
// its verb then, from "registered" to "set up", so it does not claim a registration that failed.
TEST(StartUpLine, BothLinesSayWhetherTheMainHotkeyWasTaken) {
  using Line = std::string (*)(std::chrono::milliseconds, const std::optional<std::string>&);
  struct Case {
    Line line;
    long ms;
    std::optional<std::string> failure;
    std::string want;
  };
  const Case cases[] = {
      {startup_done_line, 412, std::nullopt,
       "[Setup] Start-up done 412 ms after entering main (hotkeys registered)"},
      {startup_done_line, 0, "Ctrl+Alt+F10",
       "[Setup] Start-up done 0 ms after entering main (hotkey Ctrl+Alt+F10 not registered)"},
      {hotkeys_registered_line, 188, std::nullopt, "[Setup] Hotkeys registered 188 ms after entering main"},
      {hotkeys_registered_line, 90, "Ctrl+Alt+F10",
       "[Setup] Hotkeys set up 90 ms after entering main (hotkey Ctrl+Alt+F10 not registered)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line(std::chrono::milliseconds(c.ms), c.failure), c.want);
}

// The match is on the whole argument and its case, at any position after the program path:
// "--Silent" and "--silent=1" leave the window visible, while "x --silent" hides it.
TEST_F(SetupTest, OnlyTheExactSilentArgumentHidesTheMainWindow) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"/p"}, false},
      {{"/p", "--silent"}, true},
      {{"/p", "--Silent"}, false},
      {{"/p", "--silent=1"}, false},
      {{"/p", "x", "--silent"}, true},
  };
  for (const auto& [args, hidden] : cases) {
    EXPECT_EQ(has_silent_flag(args), hidden);
    windows_.ops.clear();
    auto s = services(args);
    ASSERT_TRUE(run_setup(s).has_value());
    EXPECT_EQ(!windows_.is_visible("main"), hidden) << args.back();
    // The fake host is shared by all rows, so the window is shown again; otherwise a row expecting
    // a visible window would inherit the hide of the row before.
    windows_.visible["main"] = true;
  }
}

// The fingerprint of the last report is kept in a file in the data folder, which is why three runs
// on one folder can be compared. Available memory is left out of it, as it would differ at almost
// every launch and cause a report each time.
TEST_F(SetupTest, CapabilitiesAreReportedOnlyWhenTheFingerprintChanges) {
  auto s = services();
  ASSERT_TRUE(run_setup(s).has_value());
  EXPECT_EQ(
      test_support::read_all(dir_ / "system_caps_last"),
      "cpu=Test CPU (8 cores), ram_mb=16000, mic_count=2, default_mic=Mic, whisper_backend=not_initialised, "
      "recording_mode=toggle, gpu_vendor=unknown");
  // No temporary file may remain beside the stored fingerprint after a successful run.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "system_caps_last.tmp"));
  // Second launch, only the available memory changed: nothing reported.
  caps_.ram_avail_mb = 1234;
  auto again = services();
  ASSERT_TRUE(run_setup(again).has_value());
  // Two launches give three reports: the second adds its app_launch, but 9000 to 1234 MB of
  // available memory does not count as a change.
  EXPECT_EQ(steps_reported(),
            (std::vector<std::string>{"app_launch completed", "system_capabilities captured",
                                      "app_launch completed"}));
  // Another recording mode: reported and stored.
  loaded_.recording_mode = "push_to_talk";
  auto third = services();
  ASSERT_TRUE(run_setup(third).has_value());
  EXPECT_EQ(steps_reported().back(), "system_capabilities captured");
  // The new fingerprint must be stored as well as reported, or the next launch would report the
  // same change again.
  EXPECT_NE(test_support::read_all(dir_ / "system_caps_last").find("recording_mode=push_to_talk"),
            std::string::npos);
}

// Two models fail to migrate in both runs. The user is told only when there is no local model to
// fall back on, so the second run, with a model present, adds no event.
TEST_F(SetupTest, MigrationFailureIsAnnouncedOnlyWithoutAnyModel) {
  migration_ = {1, 2};
  has_model_ = false;
  auto s = services();
  ASSERT_TRUE(run_setup(s).has_value());
  EXPECT_EQ(events_.payloads("model-migration-failed"),
            std::vector<nlohmann::json>{
                "Failed to migrate 2 model(s) from the old location. Please re-download a model."});
  has_model_ = true;
  auto again = services();
  ASSERT_TRUE(run_setup(again).has_value());
  // Still one, not zero: the sink keeps the event from the first run.
  EXPECT_EQ(events_.payloads("model-migration-failed").size(), 1u);
}

TEST_F(SetupTest, EphemeralInstallIdIsFlagged) {
  ephemeral_ = true;
  auto s = services();
  ASSERT_TRUE(run_setup(s).has_value());
  EXPECT_TRUE(state_.install_id_ephemeral.load());
  // The flag has to be in the state before the launch report is made, since the report's identity
  // carries it too.
  EXPECT_TRUE(telemetry_.steps()[0].identity.install_id_ephemeral);
}

// One row gives the crash marker file and settings before start-up, then the settings, flag and
// event expected after recovery and re-probe have both run.
struct GpuCase {
  bool sentinel;
  bool use_gpu;
  std::uint32_t count;
  bool reprobe_done;
  // after
  bool use_gpu_after;
  std::uint32_t count_after;
  bool auto_disabled;
  bool reenabled_event;
};

// A marker file left behind while the GPU is on counts as a crash. From 2 the count goes to 3 and
// the GPU is turned off; from 0 it goes to 1 and the GPU stays on. At the largest 32-bit value the
// count stays put instead of wrapping to 0, which would forget the crashes. With the GPU already
// off, 5 stays 5.
TEST(GpuRecovery, CountsCrashesDisablesAtThreeAndReprobesOnce) {
  const std::vector<GpuCase> cases = {
      {true, true, 0, true, true, 1, false, false},
      {true, true, 2, true, false, 3, true, false},
      {true, true, 0xFFFFFFFFu, true, false, 0xFFFFFFFFu, true, false},
      {true, false, 5, true, false, 5, false, false},
      {false, true, 1, true, true, 1, false, false},
      // the re-probe turns an earlier crash-disable back on, once
      {false, false, 3, false, true, 0, false, true},
      {false, true, 1, false, true, 1, false, false},
      // a third crash in this start and the re-probe in the same start
      {true, true, 2, false, true, 0, true, true},
  };
  for (const auto& c : cases) {
    test_support::TempDir dir;
    const auto sentinel = dir / "gpu_inference_active";
    if (c.sentinel) test_support::write_plain(sentinel, "1");
    state::AppState state;
    state.app_settings.with([&](auto& s) {
      s.use_gpu = c.use_gpu;
      s.gpu_crash_count = c.count;
      s.gpu_reprobe_v1_done = c.reprobe_done;
    });
    test_support::RecordingEventSink events;
    int saves = 0;
    auto save = [&]() -> Result<void> {
      ++saves;
      return {};
    };
    // Recovery runs before the re-probe. In the last row it raises 2 to 3 and turns the GPU off,
    // then the re-probe turns it on again, resets the count to 0 and sends the event. The
    // auto-disabled flag stays set.
    recover_from_gpu_crash(state, sentinel, save);
    reprobe_gpu_once(state, events, save);
    const auto s = state.app_settings.get();
    SCOPED_TRACE(testing::Message() << c.sentinel << c.use_gpu << c.count << c.reprobe_done);
    EXPECT_EQ(s.use_gpu, c.use_gpu_after);
    EXPECT_EQ(s.gpu_crash_count, c.count_after);
    // The re-probe is marked as done even where it had nothing to turn back on, as in the row with
    // the GPU on and a count of 1, which stays 1.
    EXPECT_TRUE(s.gpu_reprobe_v1_done);
    EXPECT_EQ(state.gpu_auto_disabled.load(), c.auto_disabled);
    EXPECT_EQ(events.payloads("gpu-reenabled-after-crash").size(), c.reenabled_event ? 1u : 0u);
    // The marker file goes even when the GPU was already off; a leftover would be counted as a new
    // crash once the GPU is on again.
    EXPECT_FALSE(std::filesystem::exists(sentinel));
    // a second start with the marker set does nothing more
    reprobe_gpu_once(state, events, save);
    EXPECT_EQ(events.payloads("gpu-reenabled-after-crash").size(), c.reenabled_event ? 1u : 0u);
  }
}

// The result tells whether the window may really close. Normally it is false and the window is
// just hidden, so the program keeps running; once a quit is requested it is true and the host is
// told to exit with code 0.
TEST(AppEvents, ClosingHidesUnlessAnUpdateInstallQuits) {
  state::AppState state;
  test_support::FakeWindowHost windows;
  EXPECT_FALSE(on_main_window_close(state, windows));
  EXPECT_FALSE(windows.is_visible("main"));
  EXPECT_TRUE(windows.exit_codes.empty());
  state.quit_requested = true;
  EXPECT_TRUE(on_main_window_close(state, windows));
  EXPECT_EQ(windows.exit_codes, std::vector<int>{0});
}

TEST(AppEvents, ShowingTheMainWindowRestoresShowsAndFocusesInOrder) {
  test_support::FakeWindowHost windows;
  show_main_window(windows);
  EXPECT_EQ(windows.ops, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  // A host without any windows: showing must do nothing, rather than act on a window that does not
  // exist.
  test_support::FakeWindowHost none(std::vector<std::string>{});
  show_main_window(none);
  EXPECT_TRUE(none.ops.empty());
}

TEST(LaunchLinks, OnlyArgumentsOfOurSchemeCount) {
  EXPECT_EQ(
      launch_links({"/p", "tindlewick://claim?token=a", "Tindlewick://claim?token=b", "x", "tindlewick://x"}),
      (std::vector<std::string>{"tindlewick://claim?token=a", "tindlewick://x"}));
  EXPECT_TRUE(launch_links({"tindlewick://claim?token=a"}).empty());  // the program path is not a link
}

}  // namespace
}  // namespace tindlewick::shell
