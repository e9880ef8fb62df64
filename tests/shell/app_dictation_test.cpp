// A whole dictation through the real program: the global hotkey pressed as a
// user would, the spoken sentence recorded from an ALSA file microphone paced
// like a real one (an unpaced device would hand over minutes of audio within
// a second, which the scripted model would hear as several windows), the
// scripted model from the program's own models folder, the text pasted into
// the test target application, and the usage report reaching the reference
// backend. Then the program beside only the modules its start and a
// dictation need (its windows, the tray, audio): it starts and dictates, and
// names each missing module. And when the pages' web process is killed, both
// pages come back and the hotkey still dictates.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/app_process.h"
#include "support/desktop/file_microphone.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"
#include "support/reference_backend.h"
#include "support/temp_dir.h"

// GDK after our headers.
#include <gtk/gtk.h>

namespace tindlewick::shell {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using test_support::AppProcess;
using test_support::main_window_of;
using test_support::output_of;
using ::testing::HasSubstr;

constexpr const char* kSentence = "Hello world, this is a test.";
constexpr const char* kReady = "[Setup] Start-up done";

std::filesystem::path script_model() {
  const char* dir = std::getenv("TW_TEST_DATA");
  return std::filesystem::path(dir != nullptr ? dir : "") / "tiny-script-en.bin";
}

// The default shortcut, Ctrl+Shift+Space, pressed and let go.
void press_default_hotkey() { desktop::press_combination({"Control_L", "Shift_L", "space"}); }

// The telemetry rows of `step` with `status` stored so far.
std::vector<backend_server::TelemetryRecord> rows_of(test_support::ReferenceBackend& backend,
                                                     const std::string& step, const std::string& status) {
  std::vector<backend_server::TelemetryRecord> rows;
  for (auto& row : backend->store().telemetry())
    if (row.step == step && row.status == status) rows.push_back(row);
  return rows;
}

class AppDictationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(std::filesystem::exists(script_model())) << script_model();
    // The microphone: an .asoundrc in the program's home names the device.
    mic_ = std::make_unique<desktop::LiveMicrophone>(home_.path(), kSentence);
    // A user who has downloaded the smallest English model (the scripted
    // one under its catalogue name) and chosen the microphone; everything
    // else at its default.
    const auto models = app_.data_dir() / "models";
    std::filesystem::create_directories(models);
    std::filesystem::copy_file(script_model(), models / "ggml-tiny.en.bin");
    std::ofstream(app_.data_dir() / "settings.json")
        << R"({"selected_model": "TinyEn", "hotkey": "Ctrl+Shift+Space", "selected_device": ")"
        << desktop::kFileMicrophoneDevice << R"("})";
    app_.set_backend_url(backend_.origin());
    target_ = desktop::TargetApp::launch();
  }
  void TearDown() override {
    if (pid_ > 0) AppProcess::stop(pid_);
  }

  std::string log() const { return app_.log("app.log"); }

  // One dictation into the target as a user makes it, through `app`, whose
  // log is "app.log": the target brought forward, the shortcut, the
  // sentence, the shortcut again.
  void dictate(AppProcess& app) {
    other_.own({{"UTF8_STRING", "previous clipboard"}});
    target_->present();
    ASSERT_TRUE(desktop::eventually(
        [&] { return desktop::active_window() == target_->window() && target_->has_focus(); }, 10s));
    press_default_hotkey();
    ASSERT_TRUE(app.wait_for_log("app.log", "Audio stream playing", 30s)) << app.log("app.log");
    mic_->speak();
    // Heard: the recording has read the whole sentence from the device
    // (which reads the microphone only as it is read), so nothing of it is
    // left to wait for.
    ASSERT_TRUE(desktop::eventually([&] { return mic_->heard(); }, 30s)) << app.log("app.log");
    press_default_hotkey();
  }

  test_support::TempDir home_;
  test_support::ReferenceBackend backend_;
  AppProcess app_{home_, TW_TINDLEWICK_PATH};
  std::unique_ptr<desktop::LiveMicrophone> mic_;
  std::unique_ptr<desktop::TargetApp> target_;
  desktop::OtherClipboardApp other_;
  pid_t pid_ = -1;
};

TEST_F(AppDictationTest, TheHotkeyDictatesIntoTheFocusedApplicationAndReportsToTheBackend) {
  pid_ = app_.start({"--silent"}, "app.log");
  ASSERT_TRUE(app_.wait_for_log("app.log", kReady, 60s)) << log();
  EXPECT_THAT(log(), HasSubstr("[Models] Loaded persisted model: Tiny English"));

  // The user works in the target application and presses the shortcut.
  ASSERT_NO_FATAL_FAILURE(dictate(app_));

  EXPECT_EQ(target_->wait_for_text(kSentence, 90s), kSentence) << log();
  ASSERT_TRUE(app_.wait_for_log("app.log", "=== PIPELINE COMPLETE", 30s)) << log();
  // The paste borrowed the clipboard and gave the user's text back.
  EXPECT_TRUE(desktop::eventually([&] { return other_.read("UTF8_STRING") == "previous clipboard"; }, 10s))
      << other_.read("UTF8_STRING").value_or("(nothing)");
  EXPECT_THAT(log(), HasSubstr(std::string("Using input device: ") + desktop::kFileMicrophoneDevice));

  // The report of the dictation: delivered by paste into the target.
  ASSERT_TRUE(desktop::eventually([&] { return !rows_of(backend_, "pipeline", "completed").empty(); }, 30s))
      << log();
  const auto reports = rows_of(backend_, "pipeline", "completed");
  ASSERT_EQ(reports.size(), 1u);
  const auto& report = reports.front();
  EXPECT_THAT(report.details.value_or(""), HasSubstr("paste=completed"));
  EXPECT_THAT(report.details.value_or(""), HasSubstr("paste_class=tindlewick-target"));
  EXPECT_THAT(report.details.value_or(""), HasSubstr("paste_method=paste"));
  // Who reports: this installation, an anonymous machine, no account.
  const auto install_id = test_support::read_all(app_.data_dir() / "install_id");
  ASSERT_FALSE(install_id.empty());
  EXPECT_EQ(report.install_id, install_id);
  EXPECT_FALSE(report.install_id_ephemeral);
  ASSERT_TRUE(report.machine_id.has_value());
  EXPECT_THAT(*report.machine_id, ::testing::MatchesRegex("[0-9a-f]{64}"));
  auto raw_machine_id = test_support::read_all("/etc/machine-id");
  raw_machine_id.erase(raw_machine_id.find_last_not_of(" \n") + 1);
  if (!raw_machine_id.empty()) {
    EXPECT_THAT(*report.machine_id, ::testing::Not(HasSubstr(raw_machine_id)));
  }
  EXPECT_FALSE(report.user_token_sent);
  EXPECT_FALSE(report.os_info.empty());
  // The start-up reported the same installation and version; a dictation has
  // its own session.
  const auto launches = rows_of(backend_, "app_launch", "completed");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches.front().install_id, install_id);
  EXPECT_EQ(launches.front().app_version, report.app_version);
  EXPECT_NE(launches.front().session_id, report.session_id);
  // Nothing went wrong on the way.
  EXPECT_TRUE(backend_->store().crashes().empty());
  EXPECT_TRUE(rows_of(backend_, "paste", "failed").empty());
  EXPECT_TRUE(rows_of(backend_, "pipeline", "failed").empty());
}

// The web processes the program started (WebKit's are its children).
std::vector<pid_t> web_processes_of(pid_t pid) {
  std::vector<pid_t> found;
  FILE* out = ::popen(("pgrep -x -P " + std::to_string(pid) + " WebKitWebProces").c_str(), "r");
  if (out == nullptr) return found;
  for (int child = 0; std::fscanf(out, "%d", &child) == 1;) found.push_back(child);
  ::pclose(out);
  return found;
}

// Whether the program's main window shows its page: a point inside it in the
// page's dark background (hsl(222 47% 6%)), not the white of a view without
// a page.
bool main_window_shows_its_page(pid_t pid) {
  const std::string window = main_window_of(pid);
  if (window.empty()) return false;
  int x = 0, y = 0;
  const std::string geometry = output_of("xdotool getwindowgeometry --shell " + window + " | tr '\\n' ' '");
  if (std::sscanf(geometry.c_str(), "WINDOW=%*d X=%d Y=%d", &x, &y) != 2) return false;
  test_support::gtk::pump_for(std::chrono::milliseconds(100));
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + 40, y + 40, 1, 1);
  if (shot == nullptr) return false;
  const guchar* pixel = gdk_pixbuf_get_pixels(shot);
  const bool dark =
      std::abs(pixel[0] - 8) <= 3 && std::abs(pixel[1] - 12) <= 3 && std::abs(pixel[2] - 22) <= 3;
  g_object_unref(shot);
  return dark;
}

// The pages' web process ends (killed, as the kernel kills it when memory
// runs out): both pages load again and talk to the program, the main window
// shows its page, and the hotkey still dictates.
TEST_F(AppDictationTest, WhenThePagesProcessEndsBothPagesComeBackAndTheHotkeyStillDictates) {
  ASSERT_TRUE(test_support::gtk::init_gtk());
  pid_ = app_.start({}, "app.log");
  ASSERT_TRUE(app_.wait_for_log("app.log", kReady, 60s)) << log();
  for (const char* page : {"main", "pill"})
    ASSERT_TRUE(
        app_.wait_for_log("app.log", std::string("[Bridge] ") + page + " called plugin:event|listen", 60s))
        << log();
  ASSERT_TRUE(desktop::eventually([&] { return main_window_shows_its_page(pid_); }, 30s));
  const auto killed = web_processes_of(pid_);
  ASSERT_FALSE(killed.empty());
  for (const pid_t web : killed) ::kill(web, SIGKILL);

  // Each page loads again and listens again, and the log says why.
  for (const std::string page : {"main", "pill"}) {
    SCOPED_TRACE(page);
    const std::string loaded = "[Shell] " + page + " loaded";
    std::string text;
    EXPECT_TRUE(desktop::eventually(
        [&] {
          text = log();
          const auto again = text.find(loaded, text.find(loaded) + 1);
          return again != std::string::npos &&
                 text.find("[Bridge] " + page + " called plugin:event|listen", again) != std::string::npos;
        },
        60s))
        << text;
    EXPECT_NE(
        text.find("[Shell] The web process of the " + page + " page ended (it crashed); reloading the page"),
        std::string::npos)
        << text;
  }
  const auto now = web_processes_of(pid_);
  ASSERT_FALSE(now.empty());
  for (const pid_t web : now) EXPECT_EQ(std::count(killed.begin(), killed.end(), web), 0) << web;
  EXPECT_TRUE(desktop::eventually([&] { return main_window_shows_its_page(pid_); }, 30s));

  ASSERT_NO_FATAL_FAILURE(dictate(app_));
  EXPECT_EQ(target_->wait_for_text(kSentence, 90s), kSentence) << log();
  EXPECT_TRUE(app_.wait_for_log("app.log", "=== PIPELINE COMPLETE", 30s)) << log();
  // The main window brought forward again, for a person to look at.
  const std::string main_window = main_window_of(pid_);
  ASSERT_FALSE(main_window.empty());
  EXPECT_EQ(std::system(("xdotool windowactivate " + main_window + " 2>/dev/null").c_str()), 0);
  EXPECT_TRUE(
      desktop::eventually([&] { return std::to_string(desktop::active_window()) == main_window; }, 10s));
  EXPECT_TRUE(desktop::eventually([&] { return main_window_shows_its_page(pid_); }, 10s));
  EXPECT_NE(test_support::gtk::save_screenshot("main-window-after-its-web-process-ended"),
            std::filesystem::path{});
}

// The network, the keyring and the update installs sit in modules the
// program loads after the hotkeys: a copy without them still starts and
// dictates, and says which module it could not load. (Without its windows or
// its tray the set-up stops, as when either cannot be made.)
TEST_F(AppDictationTest, WithoutTheModulesADictationDoesNotNeedItStillDictatesAndNamesThem) {
  const auto alone = home_.path() / "alone";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(TW_TINDLEWICK_PATH, alone / "tindlewick");
  for (const std::filesystem::path module :
       {TW_WEB_SHELL_MODULE, TW_APPINDICATOR_MODULE, TW_PORTAUDIO_MODULE})
    std::filesystem::copy_file(module, alone / module.filename());
  AppProcess app(home_, alone / "tindlewick");
  app.set_backend_url(backend_.origin());
  pid_ = app.start({"--silent"}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady, 60s)) << app.log("app.log");

  ASSERT_NO_FATAL_FAILURE(dictate(app));
  EXPECT_EQ(target_->wait_for_text(kSentence, 90s), kSentence) << app.log("app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", "=== PIPELINE COMPLETE", 30s)) << app.log("app.log");

  const std::pair<const char*, const char*> missing[] = {{"network", "tindlewick-curl.so"},
                                                         {"keyring", "tindlewick-secret.so"}};
  for (const auto& [module, file] : missing) {
    SCOPED_TRACE(module);
    EXPECT_TRUE(app.wait_for_log(
        "app.log", "Cannot load the " + std::string(module) + " module " + (alone / file).string(), 30s))
        << app.log("app.log");
  }
  // Nothing could be sent: no usage report reached the backend.
  EXPECT_TRUE(backend_->store().telemetry().empty());
}

}  // namespace
}  // namespace tindlewick::shell
