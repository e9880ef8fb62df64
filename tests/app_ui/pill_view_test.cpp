// The pill of the real program, seen and used as a user would: its page in
// the pill window never takes the focus, lets clicks around its capsule
// through to the window below, moves when its capsule is dragged and comes
// back there after a restart; during a dictation it shows the live text and
// plays its sound cues (the page says so in its accessible text once its
// audio context runs); a failed dictation shows the error strip, which leads
// to the main window. An "Orb only" pill that has shrunk from a wider capsule
// leaves nothing of it on the screen once its motion rests. Screenshots of
// idle (both styles), recording with live text and error go to
// build/test-artifacts.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/desktop/app_ui.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"

namespace tindlewick::app_ui {
namespace {

namespace desktop = test_support::desktop;
using namespace std::chrono_literals;
using desktop::AppUi;
using desktop::UiMatch;
using desktop::UiRect;

constexpr const char* kPill = "Tindlewick Pill";
// The widest capsule (live text, an error) with the pill at its default
// place: the window at x -12 and y (800 - 80) / 2 on the 1280 x 800 screen.
constexpr UiRect kWideCapsule{18, 368, 240, 32};

// A node of the pill's window: any role when `role` is empty, any name when
// `name` is.
UiMatch in_pill(std::string role, std::string name = {}) {
  UiMatch match;
  match.role = std::move(role);
  match.name = std::move(name);
  match.window = kPill;
  return match;
}
const UiMatch kPillWindow = in_pill("");
const UiMatch kCapsule = in_pill("", "Tindlewick");

// The main window's frame, while it shows.
UiMatch main_window() {
  UiMatch match;
  match.role = "frame";
  match.name = desktop::kMainWindowTitle;
  return match;
}

desktop::TargetApp::Options target_at(int x, int y) {
  desktop::TargetApp::Options options;
  options.x = x;
  options.y = y;
  return options;
}

// The scripted model and the file microphone, with these settings too.
desktop::AppUiOptions dictating(std::string more_settings) {
  desktop::AppUiOptions options;
  options.scripted_model = true;
  options.more_settings = std::move(more_settings);
  return options;
}

std::string describe(const std::optional<UiRect>& box) {
  return box ? std::to_string(box->x) + "," + std::to_string(box->y) + " " + std::to_string(box->width) +
                   "x" + std::to_string(box->height)
             : "nowhere";
}

// Only the pill shows ("--silent"); its page is up once it says it is idle.
bool start_pill(AppUi& app) {
  if (!app.start({"--silent"})) return false;
  if (app.ui().wait_for_text("Ready", kPillWindow, 30s)) return true;
  ADD_FAILURE() << "the pill's page did not come up:\n" << app.ui().dump(kPill) << app.log();
  return false;
}

// The capsule on the screen, once it stands at `expected`.
bool capsule_at(AppUi& app, UiRect expected) {
  return desktop::eventually(
      [&] {
        const auto box = app.ui().extents(kCapsule);
        return box && box->x == expected.x && box->y == expected.y && box->width == expected.width &&
               box->height == expected.height;
      },
      20s);
}

// Until the window manager's frame of the pill takes clicks only in
// `capsule` of the pill's window (clicks elsewhere reach the window below).
bool takes_clicks_only_in(desktop::WindowRect capsule) {
  std::vector<desktop::WindowRect> region;
  if (desktop::eventually(
          [&] {
            region = desktop::frame_input_region(desktop::client_window(kPill));
            return region == std::vector{capsule};
          },
          20s))
    return true;
  std::string seen;
  for (const auto& r : region) seen += describe(UiRect{r.x, r.y, r.width, r.height}) + " ";
  ADD_FAILURE() << "the pill's frame takes clicks at " << (seen.empty() ? "nothing" : seen);
  return false;
}

// Until the pill's motion has come to rest: `capsule` looks the same on the
// screen for a whole second, where the idle orb's motion changes it every few
// tens of milliseconds (and the page has nothing else that says so).
bool comes_to_rest(const UiRect& capsule) {
  if (!test_support::gtk::init_gtk()) return false;
  std::optional<std::vector<unsigned char>> last;
  auto still_since = std::chrono::steady_clock::now();
  return desktop::eventually(
      [&] {
        auto now = test_support::gtk::screen_pixels(capsule.x, capsule.y, capsule.width, capsule.height);
        const auto at = std::chrono::steady_clock::now();
        if (!now || now != last) still_since = at;
        last = std::move(now);
        return at - still_since >= 1s;
      },
      30s);
}

class PillView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop::display_available()) GTEST_SKIP() << "no X display";
  }
};

TEST_F(PillView, NeverTakesTheFocusPassesClicksAroundItsCapsuleAndStaysWhereItWasDragged) {
  auto target = desktop::TargetApp::launch(target_at(100, 100));
  AppUi app;
  std::ofstream(app.process().data_dir() / "pill-position.json") << R"({"px":200,"py":200})";
  ASSERT_TRUE(start_pill(app));
  // The idle capsule: 140 x 32, centred in the 300-pixel window, 8 down.
  ASSERT_TRUE(capsule_at(app, {280, 208, 140, 32})) << describe(app.ui().extents(kCapsule));
  // The program has set the window's input region, and the window manager
  // has copied it to its frame.
  ASSERT_TRUE(takes_clicks_only_in({80, 8, 140, 32}));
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
  // The window manager has done with the click what it does (given the
  // focus, passed the press on); the target has seen whatever reached it.
  ASSERT_TRUE(desktop::window_manager_caught_up());
  EXPECT_EQ(target->clicks(), clicks);
  EXPECT_EQ(desktop::active_window(), target->window());
  EXPECT_TRUE(capsule_at(app, {280, 208, 140, 32}))
      << "a click is no drag: " << describe(app.ui().extents(kCapsule));
  EXPECT_NE(app.screenshot("app-pill-idle"), std::filesystem::path{});

  // A drag of the capsule moves the window, and the new place is saved.
  // Pressed on the capsule and moved away: past a few pixels the page hands
  // the drag to the window manager, which moves the window with the pointer
  // from then on. The pointer stirs at the end of its way until the window
  // has followed it there.
  const std::uint64_t pill = desktop::client_window(kPill);
  const auto from = desktop::window_origin(pill);
  desktop::move_pointer(350, 224);
  desktop::press_button(1, true);
  for (int step = 1; step <= 10; ++step) desktop::move_pointer(350 + 12 * step, 224 + 8 * step);
  EXPECT_TRUE(desktop::eventually(
      [&] {
        desktop::move_pointer(471, 304);
        desktop::move_pointer(470, 304);
        return desktop::window_manager_caught_up() && desktop::window_origin(pill) != from;
      },
      20s))
      << "the pill did not follow the pointer";
  desktop::press_button(1, false);
  EXPECT_TRUE(capsule_at(app, {400, 288, 140, 32})) << describe(app.ui().extents(kCapsule));
  const auto position_file = app.process().data_dir() / "pill-position.json";
  EXPECT_TRUE(desktop::eventually(
      [&] { return test_support::read_all(position_file) == R"({"px":320,"py":280})"; }, 10s))
      << test_support::read_all(position_file);
  EXPECT_EQ(desktop::active_window(), target->window());

  // The next start puts it there again.
  app.stop();
  ASSERT_TRUE(start_pill(app));
  EXPECT_TRUE(capsule_at(app, {400, 288, 140, 32})) << describe(app.ui().extents(kCapsule));
}

// The pill opens with the wordmark's width and shrinks to the orb once the
// settings have been read: beside the small capsule, where the wider one was
// (the screen is black there, under a transparent window), nothing may stay
// drawn once the pill's motion has come to rest.
TEST_F(PillView, AnOrbOnlyPillAtRestLeavesNoTraceOfAWiderCapsule) {
  AppUi app(dictating(R"("pill_idle_style": "orb")"));
  ASSERT_TRUE(start_pill(app));
  std::optional<UiRect> capsule;
  ASSERT_TRUE(desktop::eventually(
      [&] {
        capsule = app.ui().extents(kCapsule);
        return capsule && capsule->width < 60;
      },
      20s))
      << describe(capsule);
  // Its motion rests 7 s after it turned idle.
  ASSERT_TRUE(comes_to_rest(*capsule)) << "the pill never came to rest";
  capsule = app.ui().extents(kCapsule);
  ASSERT_TRUE(capsule && capsule->width < 60) << describe(capsule);
  EXPECT_NE(app.screenshot("app-pill-idle-orb"), std::filesystem::path{});
  // 16 px off the capsule, past its glow, to where the wordmark's capsule
  // (140 px wide) ended.
  const int reach = (140 - capsule->width) / 2 - 16;
  ASSERT_GT(reach, 10);
  for (const int x : {capsule->x - 16 - reach, capsule->x + capsule->width + 16}) {
    const auto drawn = test_support::gtk::brightest_channel(x, capsule->y, reach, capsule->height);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_LT(*drawn, 40) << "drawn beside the capsule at x " << x << ".." << x + reach << " (capsule "
                          << describe(capsule) << ")";
  }
}

TEST_F(PillView, ADictationShowsTheLiveTextAndSoundsItsCues) {
  AppUi app(dictating(R"("sound_cues": true, "live_typing": true)"));
  auto target = desktop::TargetApp::launch();
  ASSERT_TRUE(start_pill(app));
  auto& ui = app.ui();
  target->present();
  ASSERT_TRUE(desktop::eventually([&] { return desktop::active_window() == target->window(); }, 10s));

  app.press_hotkey();
  ASSERT_TRUE(app.process().wait_for_log("app.log", "Audio stream playing", 30s)) << app.log();
  app.microphone().speak();
  // While it still records, the pill shows the words and the recording's
  // timer (however long a busy machine took to get here), and says that the
  // start cue played on a running audio context: all in one look at it.
  const std::regex timer(R"(\b\d\d:\d\d\b)");
  std::string shown;
  ASSERT_TRUE(desktop::eventually(
      [&] {
        shown = ui.dump(kPill);
        return shown.find("Hello world") != std::string::npos &&
               shown.find("Recording") != std::string::npos &&
               shown.find("Sound cue played: start") != std::string::npos && std::regex_search(shown, timer);
      },
      60s))
      << shown << app.log();
  // At the default place (the screen's left edge, vertically centred), grown
  // to hold the text.
  EXPECT_TRUE(capsule_at(app, kWideCapsule)) << describe(ui.extents(kCapsule));
  EXPECT_NE(app.screenshot("app-pill-recording-live-text"), std::filesystem::path{});
  // The sentence is through, and live typing has typed it.
  ASSERT_TRUE(desktop::eventually([&] { return app.microphone().heard(); }, 30s));
  EXPECT_EQ(target->wait_for_text(desktop::kScriptedSentence, 30s), desktop::kScriptedSentence);

  app.press_hotkey();
  EXPECT_TRUE(ui.wait_for_text("Sound cue played: stop", kPillWindow, 30s)) << ui.dump(kPill);
  ASSERT_TRUE(app.process().wait_for_log("app.log", "=== PIPELINE COMPLETE", 60s)) << app.log();
  EXPECT_TRUE(ui.wait_for_text("Sound cue played: complete", kPillWindow, 10s)) << ui.dump(kPill);
  EXPECT_TRUE(ui.wait_for_text("Ready", kPillWindow, 10s));
  // Corrected to the final transcript, not typed twice: the sentence once
  // per 30-second window of what was recorded.
  const std::string final_text = desktop::scripted_transcript(app.decoded_samples());
  EXPECT_EQ(target->text(), final_text);
  EXPECT_FALSE(final_text.empty()) << app.log();
}

TEST_F(PillView, AFailedDictationSaysWhyOnTheStripAndInTheMainWindowItOpens) {
  AppUi app(dictating(""));
  auto target = desktop::TargetApp::launch();
  // A set-up installation (the main window's next page opens on its main
  // layout), then German as the speech language with only English models:
  // the dictation is refused.
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.reach_main_layout());
  app.stop();
  const auto settings_file = app.process().data_dir() / "settings.json";
  auto settings = nlohmann::json::parse(test_support::read_all(settings_file), nullptr, false);
  ASSERT_TRUE(settings.is_object()) << test_support::read_all(settings_file);
  settings["language"] = "de";
  std::ofstream(settings_file) << settings.dump();

  // Started hidden: the main window's page is not loaded before it is shown.
  ASSERT_TRUE(start_pill(app));
  auto& ui = app.ui();
  // The start-up is over and the pill's page is up: a window shown at the
  // start would be there.
  EXPECT_FALSE(ui.wait_for(main_window(), 0ms)) << "the main window shows at start";

  app.press_hotkey();
  ASSERT_TRUE(app.process().wait_for_log("app.log", "Audio stream playing", 30s)) << app.log();
  app.microphone().speak();
  ASSERT_TRUE(desktop::eventually([&] { return app.microphone().heard(); }, 30s));
  app.press_hotkey();
  // The strip says why in a few words.
  const UiMatch strip = in_pill("push button", "Model is English-only");
  ASSERT_TRUE(ui.wait_for(strip, 60s)) << ui.dump(kPill) << app.log();
  EXPECT_TRUE(ui.wait_for_text("Error: Model is English-only", kPillWindow, 1s));
  EXPECT_TRUE(capsule_at(app, kWideCapsule)) << describe(ui.extents(kCapsule));
  EXPECT_NE(app.screenshot("app-pill-error"), std::filesystem::path{});

  // The strip leads to the main window, which tells the whole of it and what
  // to do, and stays until dismissed.
  ASSERT_TRUE(ui.press(strip));
  EXPECT_TRUE(ui.wait_for(main_window(), 20s)) << ui.dump();
  const UiMatch banner = [&] {
    UiMatch match = app.window();
    match.name = "The speech model only understands English";
    return match;
  }();
  EXPECT_TRUE(ui.wait_for(banner, 30s)) << ui.dump(desktop::kMainWindowTitle) << app.log();
  EXPECT_TRUE(ui.wait_for_text("only supports English", app.window(), 5s));
  EXPECT_TRUE(ui.wait_for_text("or set the speech language to English", app.window(), 5s));
  EXPECT_TRUE(ui.wait_for(app.in_window("push button", "Open Speech & Models"), 5s));
  EXPECT_TRUE(ui.wait_for_text("Error", app.window(), 5s)) << "the status bar still reads Ready";
  EXPECT_NE(app.screenshot("app-main-dictation-failed"), std::filesystem::path{});
  EXPECT_TRUE(ui.wait_for(strip, 2s));
  ASSERT_TRUE(ui.press(in_pill("push button", "Dismiss")));
  EXPECT_TRUE(ui.wait_gone(strip, 10s));
  EXPECT_TRUE(ui.wait_for_text("Ready", kPillWindow, 10s));
}

}  // namespace
}  // namespace tindlewick::app_ui
