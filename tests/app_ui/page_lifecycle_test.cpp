// The pages of the real program through the ends of their web process and
// of the program itself: pages whose process keeps ending come back (at
// once, after the quick-reload minute, or when a second launch shows the
// main window) and the dictation made while they were gone reaches the
// history once; a stop in the instant a dictation's text arrives still
// leaves it in the history; a storage file damaged between two runs is kept
// aside and the program starts afresh, while a healthy one keeps the history
// and the finished first run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app_ui/screen_test.h"
#include "support/desktop/app_ui.h"
#include "support/desktop/x11_desktop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using desktop::kMainWindowTitle;
using desktop::kScriptedSentence;
using test_support::AppProcess;

// The web processes the program runs now (WebKit's are its children), less
// those already killed (a killed one may linger until WebKit reaps it).
std::vector<pid_t> live_web_processes(pid_t program, const std::set<pid_t>& killed) {
  std::vector<pid_t> found;
  FILE* out = ::popen(("pgrep -x -P " + std::to_string(program) + " WebKitWebProces").c_str(), "r");
  if (out == nullptr) return found;
  for (int child = 0; std::fscanf(out, "%d", &child) == 1;)
    if (!killed.contains(child)) found.push_back(child);
  ::pclose(out);
  return found;
}

// How often `needle` is in `text`.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class PageLifecycle : public ScreenTest {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  }

  // A program with the scripted model and the file microphone, past its
  // first run.
  bool start_dictating_program() {
    make_app({.linked = true, .scripted_model = true});
    return start_app();
  }

  // One dictation into a target application, delivered there.
  bool dictate() {
    auto target = desktop::TargetApp::launch();
    if (!app_->dictate_into(*target)) return false;
    const std::string got = target->wait_for_text(kScriptedSentence, 90s);
    EXPECT_EQ(got, kScriptedSentence) << app_->log();
    return got == kScriptedSentence;
  }

  // The main layout shows without the first run's greeting: the pages'
  // storage kept the finished first run.
  void expect_main_layout_at_once() {
    EXPECT_TRUE(ui().wait_for(in_window("push button", "Record"), 60s)) << ui().dump(kMainWindowTitle);
    EXPECT_FALSE(ui().wait_for(in_window("heading", "Welcome to Tindlewick"), 300ms));
  }

  // The History view lists the scripted sentence exactly once.
  void expect_history_holds_the_sentence_once() {
    ASSERT_TRUE(ui().press(in_window("push button", "History"), 30s)) << ui().dump(kMainWindowTitle);
    EXPECT_TRUE(ui().wait_for_text(kScriptedSentence, window(), 30s)) << ui().dump(kMainWindowTitle);
    EXPECT_TRUE(ui().wait_for(in_window("", "1 dictations"))) << ui().dump(kMainWindowTitle);
  }

  // Brings the main window forward for a screenshot.
  void show_main_window_for(const std::string& screenshot) {
    const std::string main_window = test_support::main_window_of(app_->pid());
    ASSERT_FALSE(main_window.empty());
    EXPECT_EQ(std::system(("xdotool windowactivate " + main_window + " 2>/dev/null").c_str()), 0);
    EXPECT_TRUE(
        desktop::eventually([&] { return std::to_string(desktop::active_window()) == main_window; }, 10s));
    EXPECT_NE(app_->screenshot(screenshot), stdfs::path{});
  }

  // Where WebKit keeps the pages' local storage for the program.
  stdfs::path storage_file() const {
    return app_->process().data_dir() / "webview" / "data" / "localstorage" /
           "tindlewick-app_app_0.localstorage";
  }
};

// The pages' web process is killed again as soon as WebKit has started the
// next one, `kills` times within a few seconds; then the user dictates,
// and (with `second_launch`) starts the program again, which shows the main
// window.
struct KillPattern {
  const char* name;
  int kills;
  bool second_launch;
  // The log line that says how the pages came back, after the last kill.
  const char* revived_by;
};

TEST_F(PageLifecycle, PagesWhoseProcessKeepsEndingComeBackAndTheDictationMadeMeanwhileReachesTheHistory) {
  const KillPattern patterns[] = {
      {"three quick kills", 3, false, "; reloading the page"},
      {"four quick kills", 4, false, " page again: 60 s have passed since its web process kept ending"},
      {"four quick kills, then a second launch", 4, true, " page again: the main window was shown"},
  };
  for (const auto& pattern : patterns) {
    SCOPED_TRACE(pattern.name);
    ASSERT_TRUE(start_dictating_program());
    const pid_t program = app_->pid();
    // Where in the log the pages' last load began.
    std::size_t since = 0;
    std::set<pid_t> killed;
    for (int kill = 1; kill <= pattern.kills; ++kill) {
      // The pages are up again (a process killed while they load takes no
      // page with it).
      for (const std::string page : {"main", "pill"})
        ASSERT_TRUE(desktop::eventually(
            [&] {
              return app_->log().find("[Bridge] " + page + " called plugin:event|listen", since) !=
                     std::string::npos;
            },
            60s))
            << "the " << page << " page is not up before kill " << kill << "\n"
            << app_->log();
      const std::vector<pid_t> live = live_web_processes(program, killed);
      ASSERT_FALSE(live.empty()) << app_->log();
      for (const pid_t web : live) {
        ::kill(web, SIGKILL);
        killed.insert(web);
      }
      // Both pages lived in it.
      for (const std::string page : {"main", "pill"})
        ASSERT_TRUE(desktop::eventually(
            [&] {
              return count_of(app_->log(), "[Shell] The web process of the " + page + " page ended (") >=
                     static_cast<std::size_t>(kill);
            },
            30s))
            << app_->log();
      since = app_->log().rfind("[Shell] The web process of the ");
    }
    const std::size_t last_end = since;

    // A dictation while the pages may be gone: delivered all the same.
    ASSERT_TRUE(dictate());
    ASSERT_TRUE(app_->process().wait_for_log("app.log", "=== PIPELINE COMPLETE", 30s)) << app_->log();

    if (pattern.second_launch) {
      const pid_t second = app_->process().start({}, "second.log");
      EXPECT_EQ(AppProcess::wait_exit(second, 30s), 0) << app_->process().log("second.log");
    }
    // Both pages are back and talk to the program again, and the log says
    // how they came back.
    for (const std::string page : {"main", "pill"}) {
      SCOPED_TRACE(page);
      std::string text;
      EXPECT_TRUE(desktop::eventually(
          [&] {
            text = app_->log();
            return text.find("[Bridge] " + page + " called plugin:event|listen", last_end) !=
                   std::string::npos;
          },
          120s))
          << text;
      const std::string revived = pattern.kills > 3 ? "[Shell] Loading the " + page + pattern.revived_by
                                                    : "[Shell] The web process of the " + page +
                                                          " page ended (it crashed)" + pattern.revived_by;
      EXPECT_NE(text.find(revived), std::string::npos) << text;
    }
    // The main page answers and lists the dictation made meanwhile, once.
    ASSERT_NO_FATAL_FAILURE(expect_history_holds_the_sentence_once());
    std::string name = pattern.name;
    std::replace(name.begin(), name.end(), ' ', '-');
    name.erase(std::remove(name.begin(), name.end(), ','), name.end());
    ASSERT_NO_FATAL_FAILURE(show_main_window_for("main-window-back-after-" + name));

    // It was stored: the next start shows it too.
    app_->stop();
    ASSERT_TRUE(app_->start());
    ASSERT_TRUE(app_->reach_main_layout());
    ASSERT_NO_FATAL_FAILURE(expect_history_holds_the_sentence_once());
    app_.reset();
  }
}

// A log-out (SIGTERM) in the very instant the dictated text reaches the
// target application: the program ends once the main page has stored the
// dictation, and the next start lists it.
TEST_F(PageLifecycle, AStopTheMomentTheTextArrivesLeavesTheDictationInTheHistory) {
  ASSERT_TRUE(start_dictating_program());
  auto target = desktop::TargetApp::launch();
  ASSERT_TRUE(app_->dictate_into(*target));
  ASSERT_EQ(target->wait_for_text(kScriptedSentence, 90s), kScriptedSentence) << app_->log();
  ::kill(app_->pid(), SIGTERM);
  // (Then as a test ends a program: it has ended by itself by then.)
  app_->stop();
  const std::string log = app_->log();
  EXPECT_NE(log.find("exiting with code 0"), std::string::npos);
  const auto shutdown = log.find("[Shutdown]");
  EXPECT_NE(log.find("[Shutdown] The main page handled the last events after "), std::string::npos)
      << (shutdown == std::string::npos ? "" : log.substr(shutdown));

  ASSERT_TRUE(app_->start());
  ASSERT_NO_FATAL_FAILURE(expect_main_layout_at_once());
  ASSERT_NO_FATAL_FAILURE(expect_history_holds_the_sentence_once());
}

// Two runs leave a history and the finished first run in the pages'
// storage; between the second and the third, the file is cut to half (or,
// for comparison, left alone).
TEST_F(PageLifecycle, AStorageFileDamagedBetweenRunsIsKeptAsideAndTheProgramStartsAfresh) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "cut to half" : "left alone");
    ASSERT_TRUE(start_dictating_program());
    ASSERT_TRUE(dictate());
    ASSERT_NO_FATAL_FAILURE(expect_history_holds_the_sentence_once());
    app_->stop();
    // The second run opens the storage, which takes in what the first wrote.
    ASSERT_TRUE(app_->start());
    ASSERT_TRUE(app_->reach_main_layout());
    app_->stop();
    ASSERT_TRUE(stdfs::exists(storage_file())) << storage_file();
    const auto size = stdfs::file_size(storage_file());
    if (damaged) stdfs::resize_file(storage_file(), size / 2);

    ASSERT_TRUE(app_->start());
    const std::string kept_line = "[Shell] Kept a copy of the unreadable storage file at ";
    if (!damaged) {
      ASSERT_NO_FATAL_FAILURE(expect_main_layout_at_once());
      ASSERT_NO_FATAL_FAILURE(expect_history_holds_the_sentence_once());
      EXPECT_THAT(app_->log(), ::testing::Not(::testing::HasSubstr(kept_line)));
      app_.reset();
      continue;
    }
    // The damaged file is kept, whole, and said so; the pages start empty:
    // the first run greets the user again and the program works on.
    const std::string log = app_->log();
    const auto at = log.find(kept_line);
    ASSERT_NE(at, std::string::npos) << log;
    const stdfs::path kept = log.substr(at + kept_line.size(), log.find(';', at) - at - kept_line.size());
    EXPECT_EQ(kept.parent_path(), storage_file().parent_path());
    EXPECT_TRUE(kept.filename().string().starts_with("tindlewick-app_app_0.localstorage.unreadable-"))
        << kept;
    ASSERT_TRUE(stdfs::exists(kept));
    EXPECT_EQ(stdfs::file_size(kept), size / 2);
    EXPECT_TRUE(ui().wait_for(in_window("heading", "Welcome to Tindlewick"), 60s))
        << ui().dump(kMainWindowTitle);
    EXPECT_NE(app_->screenshot("welcome-after-damaged-storage"), stdfs::path{});
    ASSERT_TRUE(app_->reach_main_layout());
    ASSERT_TRUE(ui().press(in_window("push button", "History")));
    EXPECT_TRUE(ui().wait_for_text("Nothing here yet", window())) << ui().dump(kMainWindowTitle);
    ASSERT_TRUE(dictate());
    ASSERT_NO_FATAL_FAILURE(expect_history_holds_the_sentence_once());
    app_.reset();
  }
}

}  // namespace
}  // namespace tindlewick::app_ui
