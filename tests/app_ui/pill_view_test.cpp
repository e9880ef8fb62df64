// The pill of the real program, seen and used as a user would under Xvfb:
// its page in the pill window never takes the focus, lets clicks around its
// capsule through to the window below, moves when its capsule is dragged and
// comes back there after a restart; during a dictation it shows the live
// text and plays its sound cues (the page says so in its accessible text
// once its audio context runs); a failed dictation shows the error strip,
// which leads to the main window. Screenshots of idle, recording with live
// text and error go to build/test-artifacts.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/app_process.h"
#include "support/desktop/file_microphone.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/ui_driver.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"
#include "support/temp_dir.h"

namespace tindlewick {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::UiMatch;
using test_support::AppProcess;

constexpr const char* kReady = "[Setup] Start-up done";
constexpr const char* kPill = "Tindlewick Pill";
constexpr const char* kSentence = "Hello world, this is a test.";
// The widest capsule (live text, an error) with the pill at its default
// place: the window at x -12 and y (800 - 80) / 2 on the 1280 x 800 screen.
constexpr desktop::UiRect kWideCapsule{18, 368, 240, 32};

std::filesystem::path script_model() {
  const char* dir = std::getenv("TW_TEST_DATA");
  return std::filesystem::path(dir != nullptr ? dir : "") / "tiny-script-en.bin";
}

void press_default_hotkey() { desktop::press_chord({"Control_L", "Shift_L", "space"}); }

// A node of the pill's window: any role when `role` is empty, any name when
// `name` is.
UiMatch in_pill(std::string role, std::string name = {}) {
  UiMatch match;
  match.role = std::move(role);
  match.name = std::move(name);
  match.window = kPill;
  return match;
}

// The main window's frame, while it shows.
UiMatch main_window() {
  UiMatch match;
  match.role = "frame";
  match.name = "Tindlewick";
  return match;
}

desktop::TargetApp::Options target_at(int x, int y) {
  desktop::TargetApp::Options options;
  options.x = x;
  options.y = y;
  return options;
}

bool same(const std::optional<desktop::UiRect>& box, desktop::UiRect expected) {
  return box && box->x == expected.x && box->y == expected.y && box->width == expected.width &&
         box->height == expected.height;
}

std::string describe(const std::optional<desktop::UiRect>& box) {
  return box ? fmt::format("({}, {}, {} x {})", box->x, box->y, box->width, box->height) : "nowhere";
}

class PillViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available() || !test_support::gtk::init_gtk()) GTEST_SKIP() << "no X display";
    std::filesystem::create_directories(app_.data_dir());
  }
  void TearDown() override { stop(); }

  // settings.json of the program's home, written before it starts.
  void settings(const std::string& json) { std::ofstream(app_.data_dir() / "settings.json") << json; }
  // The smallest English model (the scripted one under its catalogue name).
  void install_model() {
    ASSERT_TRUE(std::filesystem::exists(script_model())) << script_model();
    const auto models = app_.data_dir() / "models";
    std::filesystem::create_directories(models);
    std::filesystem::copy_file(script_model(), models / "ggml-tiny.en.bin",
                               std::filesystem::copy_options::overwrite_existing);
  }

  void start() {
    pid_ = app_.start({"--silent"}, "app.log");
    ASSERT_TRUE(app_.wait_for_log("app.log", kReady, 60s)) << log();
    // The page is up and says it is idle.
    ASSERT_TRUE(ui_.wait_for_text("Ready", kPillScope, 30s)) << ui_.dump(kPill) << log();
  }
  void stop() {
    if (pid_ > 0) AppProcess::stop(pid_);
    pid_ = -1;
  }
  std::string log() const { return app_.log("app.log"); }

  // The capsule on the screen, once it stands at `expected`.
  bool capsule_at(desktop::UiRect expected) {
    return desktop::eventually([&] { return same(ui_.extents(kCapsule), expected); }, 20s);
  }

  // The whole pill window, and its capsule.
  const UiMatch kPillScope = in_pill("");
  const UiMatch kCapsule = in_pill("", "Tindlewick");
  test_support::TempDir home_;
  AppProcess app_{home_, TW_TINDLEWICK_PATH};
  desktop::UiDriver ui_{"tindlewick"};
  pid_t pid_ = -1;
};

TEST_F(PillViewTest, NeverTakesTheFocusPassesClicksAroundItsCapsuleAndStaysWhereItWasDragged) {
  auto target = desktop::TargetApp::launch(target_at(100, 100));
  std::ofstream(app_.data_dir() / "pill-position.json") << R"({"px":200,"py":200})";
  start();
  // The idle capsule: 140 x 32, centred in the 300-pixel window, 8 down.
  ASSERT_TRUE(capsule_at({280, 208, 140, 32})) << describe(ui_.extents(kCapsule));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(desktop::active_window(), target->window());

  // Around the capsule, inside the pill's window, clicks reach the target...
  int clicks = target->clicks();
  for (const auto& [x, y] : {std::pair{205, 205}, std::pair{240, 220}, std::pair{450, 260}}) {
    desktop::click_at(x, y);
    EXPECT_TRUE(desktop::eventually([&] { return target->clicks() == clicks + 1; })) << x << "," << y;
    clicks = target->clicks();
  }
  // ...on it they do not, and the target keeps the focus.
  desktop::click_at(350, 224);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(target->clicks(), clicks);
  EXPECT_EQ(desktop::active_window(), target->window());
  EXPECT_TRUE(capsule_at({280, 208, 140, 32})) << "a click is no drag: " << describe(ui_.extents(kCapsule));
  EXPECT_NE(test_support::gtk::save_screenshot("app-pill-idle"), std::filesystem::path{});

  // A drag of the capsule moves the window, and the new place is saved.
  desktop::move_pointer(350, 224);
  std::this_thread::sleep_for(100ms);
  desktop::press_button(1, true);
  std::this_thread::sleep_for(200ms);
  for (int step = 1; step <= 10; ++step) {
    desktop::move_pointer(350 + 12 * step, 224 + 8 * step);
    std::this_thread::sleep_for(40ms);
  }
  desktop::press_button(1, false);
  EXPECT_TRUE(capsule_at({400, 288, 140, 32})) << describe(ui_.extents(kCapsule));
  EXPECT_TRUE(desktop::eventually(
      [&] {
        return test_support::read_all(app_.data_dir() / "pill-position.json") == R"({"px":320,"py":280})";
      },
      10s))
      << test_support::read_all(app_.data_dir() / "pill-position.json");
  EXPECT_EQ(desktop::active_window(), target->window());

  // The next start puts it there again.
  stop();
  ASSERT_TRUE(ui_.wait_gone(kPillScope, 20s));
  start();
  EXPECT_TRUE(capsule_at({400, 288, 140, 32})) << describe(ui_.extents(kCapsule));
}

TEST_F(PillViewTest, ADictationShowsTheLiveTextAndSoundsItsCues) {
  desktop::LiveMicrophone mic(home_.path(), kSentence);
  ASSERT_NO_FATAL_FAILURE(install_model());
  settings(
      fmt::format(R"({{"selected_model": "TinyEn", "hotkey": "Ctrl+Shift+Space", "selected_device": "{}",)"
                  R"( "sound_cues": true, "live_typing": true}})",
                  desktop::kFileMicrophoneDevice));
  auto target = desktop::TargetApp::launch();
  start();
  target->present();
  ASSERT_TRUE(desktop::eventually([&] { return desktop::active_window() == target->window(); }, 10s));

  press_default_hotkey();
  ASSERT_TRUE(app_.wait_for_log("app.log", "Audio stream playing", 30s)) << log();
  EXPECT_TRUE(ui_.wait_for_text("Recording", kPillScope, 10s)) << ui_.dump(kPill);
  // The start cue played on a running audio context.
  EXPECT_TRUE(ui_.wait_for_text("Sound cue played: start", kPillScope, 10s)) << ui_.dump(kPill);
  mic.speak();
  // The words show on the pill while it still records.
  ASSERT_TRUE(ui_.wait_for_text("Hello world", kPillScope, 60s)) << ui_.dump(kPill) << log();
  EXPECT_TRUE(ui_.wait_for_text("Recording", kPillScope, 1s));
  EXPECT_TRUE(ui_.wait_for_text("00:0", kPillScope, 1s)) << ui_.dump(kPill);
  // At the default place (the screen's left edge, vertically centred), grown
  // to hold the text.
  EXPECT_TRUE(capsule_at(kWideCapsule)) << describe(ui_.extents(kCapsule));
  EXPECT_NE(test_support::gtk::save_screenshot("app-pill-recording-live-text"), std::filesystem::path{});
  ASSERT_TRUE(desktop::eventually([&] { return mic.heard(); }, 30s));
  std::this_thread::sleep_for(1s);

  press_default_hotkey();
  EXPECT_TRUE(ui_.wait_for_text("Sound cue played: stop", kPillScope, 30s)) << ui_.dump(kPill);
  ASSERT_TRUE(app_.wait_for_log("app.log", "=== PIPELINE COMPLETE", 60s)) << log();
  EXPECT_TRUE(ui_.wait_for_text("Sound cue played: complete", kPillScope, 10s)) << ui_.dump(kPill);
  EXPECT_TRUE(ui_.wait_for_text("Ready", kPillScope, 10s));
  EXPECT_EQ(target->wait_for_text(kSentence, 10s), kSentence);
}

TEST_F(PillViewTest, AFailedDictationShowsTheErrorStripWhichOpensTheMainWindow) {
  desktop::LiveMicrophone mic(home_.path(), kSentence);
  ASSERT_NO_FATAL_FAILURE(install_model());
  // German speech with only an English model: the dictation is refused.
  settings(fmt::format(
      R"({{"selected_model": "TinyEn", "hotkey": "Ctrl+Shift+Space", "selected_device": "{}", "language": "de"}})",
      desktop::kFileMicrophoneDevice));
  auto target = desktop::TargetApp::launch();
  start();
  EXPECT_FALSE(ui_.wait_for(main_window(), 1s)) << "the main window shows at start";

  press_default_hotkey();
  ASSERT_TRUE(app_.wait_for_log("app.log", "Audio stream playing", 30s)) << log();
  mic.speak();
  ASSERT_TRUE(desktop::eventually([&] { return mic.heard(); }, 30s));
  press_default_hotkey();
  const UiMatch strip = in_pill("push button", "Dictation failed");
  ASSERT_TRUE(ui_.wait_for(strip, 60s)) << ui_.dump(kPill) << log();
  EXPECT_TRUE(ui_.wait_for_text("Error: Dictation failed", kPillScope, 1s));
  EXPECT_TRUE(capsule_at(kWideCapsule)) << describe(ui_.extents(kCapsule));
  EXPECT_NE(test_support::gtk::save_screenshot("app-pill-error"), std::filesystem::path{});

  // The strip leads to the main window and stays until dismissed.
  ASSERT_TRUE(ui_.press(strip));
  EXPECT_TRUE(ui_.wait_for(main_window(), 20s)) << ui_.dump();
  EXPECT_TRUE(ui_.wait_for(strip, 2s));
  ASSERT_TRUE(ui_.press(in_pill("push button", "Dismiss")));
  EXPECT_TRUE(ui_.wait_gone(strip, 10s));
  EXPECT_TRUE(ui_.wait_for_text("Ready", kPillScope, 10s));
}

}  // namespace
}  // namespace tindlewick
