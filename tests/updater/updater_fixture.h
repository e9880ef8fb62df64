/*
 * Gives each updater test a full set of services made of members that the test scripts beforehand
 * and inspects afterwards. Spawned work waits in a queue, so a scheduled check takes three steps
 * in this order: advance the clock, fire the due timers, run the queue. A direct call such as
 * check(app, true) does not wait for that queue and finishes on the calling thread. A test can
 * build further contexts from the same members; they share the state, the event sink, the windows
 * and the counters.
 */
#pragma once
// An updater on fakes: the shared state, a fake clock with the real timer
// service, a runner that keeps tasks until the test runs them, the scripted
// plug-in, the windows, the tray, restart and exit recorded.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/timer_service.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/fake_http_client.h"
#include "support/fake_update_plugin.h"
#include "support/fake_updater_windows.h"
#include "support/recording_event_sink.h"
#include "updater/updater.h"

namespace tindlewick::updater {

// Failures show a status as its JSON text.
inline void PrintTo(const UpdateStatus& status, std::ostream* out) {
  *out << nlohmann::ordered_json(status).dump();
}

// Keeps spawned tasks until run_all() runs them on the calling thread.
class QueueRunner final : public runtime::TaskRunner {
 public:
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs tasks in the order they were spawned and returns how many ran. A task spawned by a
  // running task is run in the same call, so a task that always spawns another would keep this
  // from returning.
  int run_all() {
    int ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        // The lock covers taking the task out but not running it: the mutex is not recursive, so a
        // task that calls spawn() would deadlock if it were still held.
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++ran;
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

class UpdaterFixture : public ::testing::Test {
 protected:
  UpdaterServices services() { return services(plugin, http); }
  UpdaterServices services(UpdatePlugin& with_plugin) { return services(with_plugin, http); }
  UpdaterServices services(UpdatePlugin& with_plugin, http::Client& with_http) {
    return UpdaterServices{
        .state = *state,
        .save_settings = [this]() -> Result<void> {
          // Counted before the result is known to the caller, so a failing save counts too.
          ++saves;
          return save_result;
        },
        .events = events,
        .plugin = with_plugin,
        .windows = windows,
        .set_update_indicator = [this] { ++indicator_updates; },
        .restart =
            [this] {
              ++restarts;
              return restart_failure;
            },
        .exit = [this](int code) { exits.push_back(code); },
        .runner = runner,
        .timers = timers,
        .clock = clock,
        .http = with_http,
        .current_version = "0.6.17",
        .feed_origin = "https://feed.invalid",
        .arch = "x86_64",
        .packaged = packaged,
    };
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& text : events.payload_texts("update-status")) out.push_back(text);
    return out;
  }
  // Changes the setting directly instead of through dismiss_update, so no save is counted and a
  // held archive stays.
  void set_dismissed(std::optional<std::string> version) {
    state->app_settings.with(
        [&](settings::AppSettings& s) { s.dismissed_update_version = std::move(version); });
  }
  // Runs one check that finds `version` and holds its archive ("ready").
  void hold_ready(const std::string& version, const std::string& bytes = "archive") {
    plugin.offer(version, "notes of " + version);
    plugin.set_archive(bytes);
    // A failed ASSERT leaves this helper only; the calling test goes on. On success one download
    // and one indicator update have already happened, which tests that count must allow for.
    ASSERT_EQ(check(app, true).kind, UpdateStatus::Kind::Ready);
  }

  bool packaged = false;
  test_support::FakeClock clock;
  QueueRunner runner;
  runtime::TimerService timers{clock, runner};
  std::shared_ptr<state::AppState> state = state::AppState::create();
  test_support::RecordingEventSink events;
  test_support::FakeUpdatePlugin plugin;
  test_support::FakeUpdaterWindows windows;
  test_support::FakeHttpClient http{clock};
  Result<void> save_result{};
  // The counters are atomic because some tests run check() on a second thread.
  std::atomic<int> saves{0};
  std::atomic<int> indicator_updates{0};
  std::atomic<int> restarts{0};
  std::string restart_failure = "exec refused";
  std::vector<int> exits;
  // Must stay the last member: services() uses the ones above, which are built in the order of
  // declaration. It is also destroyed first, while they still exist.
  UpdaterContext app{services()};
};

}  // namespace tindlewick::updater
