// The real pill window (GTK on the session's Xvfb with openbox) over the test
// target application: shown by the setting and the commands, never focused,
// click-through outside its hit rectangle, its position kept across a
// restart, a damaged position file recovered from, and its context menu.
// Screenshots go to build/test-artifacts.

#include "pill/pill_window_gtk.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "native/window_chrome.h"
#include "pill/commands.h"
#include "pill/pill.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/fake_clock.h"
#include "support/fake_update_actions.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"
#include "support/manual_task_runner.h"
#include "support/process_log_capture.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"

namespace tindlewick::pill {
namespace {

namespace desktop = test_support::desktop;
using test_support::gtk::pump_for;
using test_support::gtk::pump_until;

class PillWindowGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::gtk::init_gtk()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
    auto chrome = native::make_x11_window_chrome();
    ASSERT_TRUE(chrome) << chrome.error();
    chrome_ = std::move(*chrome);
  }
  void TearDown() override {
    pill_.reset();
    pump_for(std::chrono::milliseconds(50));
  }

  void start(bool hide_when_idle = false) {
    state_->app_settings.with([&](auto& s) { s.hide_pill_when_idle = hide_when_idle; });
    pill_ = Pill::create(PillServices{
        .state = *state_,
        .events = events_,
        .updates = updates_,
        .tasks = tasks_,
        .timers = timers_,
        .show_main_window = [] {},
        .hide_main_window = [] {},
        .exit_process = [](int) {},
        .position_file = dir_ / "pill-position.json",
    });
    auto created = pill_->create_pill_window(make_gtk_pill_window_factory(**&chrome_));
    ASSERT_TRUE(created) << created.error().to_string();
    pump_for(std::chrono::milliseconds(100));
  }
  // The pill's window, found by its title among this process's windows.
  static GtkWidget* pill_window() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "Tindlewick Pill") == 0)
        found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
  }
  // The pill's context menu while it is on screen, else null.
  static GtkWidget* open_menu() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = child;
    }
    g_list_free(all);
    return found;
  }
  // The screen centre of the open menu's item labelled `text`.
  static std::optional<std::pair<int, int>> menu_item_centre(GtkWidget* menu, const std::string& text) {
    std::optional<std::pair<int, int>> centre;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = items; l != nullptr; l = l->next) {
      if (!GTK_IS_MENU_ITEM(l->data) || GTK_IS_SEPARATOR_MENU_ITEM(l->data)) continue;
      if (g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), text.c_str()) != 0) continue;
      GtkAllocation box;
      gtk_widget_get_allocation(GTK_WIDGET(l->data), &box);
      int x = 0, y = 0;
      gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(l->data)), &x, &y);
      centre = std::pair{x + box.x + box.width / 2, y + box.y + box.height / 2};
    }
    g_list_free(items);
    return centre;
  }
  static bool shown() {
    GtkWidget* w = pill_window();
    return w != nullptr && gtk_widget_get_mapped(w);
  }
  // Where the window manager put it, as the X server says.
  static std::pair<int, int> position() {
    int x = 0, y = 0;
    gdk_window_get_root_origin(gtk_widget_get_window(pill_window()), &x, &y);
    return {x, y};
  }
  void call(const std::string& name, const nlohmann::json& args) {
    const auto commands = pill_commands(*pill_);
    ASSERT_TRUE(ipc::find_command(commands, name)->invoke(args));
    pump_for(std::chrono::milliseconds(150));
  }

  std::unique_ptr<native::WindowChrome> chrome_;
  test_support::TempDir dir_;
  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::RecordingEventSink events_;
  test_support::FakeUpdateActions updates_;
  test_support::ManualTaskRunner tasks_;
  test_support::FakeClock clock_;
  runtime::TimerService timers_{clock_, tasks_};
  std::shared_ptr<Pill> pill_;
};

TEST_F(PillWindowGtk, NeverTakesFocusAndPassesClicksOutsideItsHitRectangle) {
  auto target = desktop::TargetApp::launch({.x = 100, .y = 100});
  test_support::write_plain(dir_ / "pill-position.json", R"({"px":200,"py":200})");
  start();
  ASSERT_TRUE(pump_until([] { return shown() && position() == std::pair{200, 200}; }));
  // Let the window manager copy the input region to its frame.
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(desktop::active_window(), target->window());

  // The transparent margin lets the click through to the target...
  const int before = target->clicks();
  desktop::click_at(205, 205);
  EXPECT_TRUE(desktop::eventually([&] { return target->clicks() == before + 1; }));
  // ...the body takes it, and the focus stays where it was.
  desktop::click_at(200 + 100, 200 + 20);
  pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(target->clicks(), before + 1);
  EXPECT_EQ(desktop::active_window(), target->window());
  EXPECT_NE(test_support::gtk::save_screenshot("pill"), std::filesystem::path{});

  // A wider hit rectangle takes the corner too.
  call("set_pill_hit_rect", {{"x", 0}, {"y", 0}, {"w", 300}, {"h", 80}});
  pump_for(std::chrono::milliseconds(200));
  desktop::click_at(205, 205);
  pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(target->clicks(), before + 1);
  EXPECT_EQ(desktop::active_window(), target->window());
}

TEST_F(PillWindowGtk, ShownAndHiddenByTheSettingAndTheCommands) {
  start(/*hide_when_idle=*/true);
  pump_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(shown());
  call("set_pill_visible", {{"visible", true}});
  EXPECT_TRUE(pump_until([] { return shown(); }));
  call("set_pill_visible", {{"visible", false}});
  EXPECT_TRUE(pump_until([] { return !shown(); }));

  // Always-visible mode: the watchdog brings back a pill hidden behind its back.
  pill_.reset();
  pump_for(std::chrono::milliseconds(100));
  start(/*hide_when_idle=*/false);
  EXPECT_TRUE(pump_until([] { return shown(); }));
  gtk_widget_hide(pill_window());
  pill_->ensure_pill_on_top();
  EXPECT_TRUE(pump_until([] { return shown(); }));
}

TEST_F(PillWindowGtk, KeepsItsPositionAcrossARestartAndRecoversFromADamagedFile) {
  start();
  // No file: the left edge of the 1280 x 800 screen, vertically centred.
  EXPECT_TRUE(pump_until([] {
    return shown() && position() == std::pair{-12, 360};
  })) << position().first
      << "," << position().second;

  gtk_window_move(GTK_WINDOW(pill_window()), 640, 120);
  ASSERT_TRUE(pump_until([] { return position() == std::pair{640, 120}; }));
  ASSERT_TRUE(pump_until([&] {
    tasks_.run_all();
    return test_support::read_all(dir_ / "pill-position.json") == R"({"px":640,"py":120})";
  })) << test_support::read_all(dir_ / "pill-position.json");

  pill_.reset();
  pump_for(std::chrono::milliseconds(100));
  start();
  EXPECT_TRUE(pump_until([] { return shown() && position() == std::pair{640, 120}; }));

  pill_.reset();
  pump_for(std::chrono::milliseconds(100));
  test_support::write_plain(dir_ / "pill-position.json", "{\"px\":640,");
  test_support::ProcessLogCapture logs;
  start();
  EXPECT_TRUE(pump_until([] { return shown() && position() == std::pair{-12, 360}; }));
  EXPECT_EQ(logs.lines_containing("[Pill] Ignoring damaged pill-position.json").size(), 1u);
}

TEST_F(PillWindowGtk, ContextMenuPopsUpOnARightClickAndItsItemsWork) {
  auto target = desktop::TargetApp::launch({.x = 100, .y = 100});
  test_support::write_plain(dir_ / "pill-position.json", R"({"px":300,"py":300})");
  updates_.set_ready("2.0.0");
  start();
  ASSERT_TRUE(pump_until([] { return shown() && position() == std::pair{300, 300}; }));
  pump_for(std::chrono::milliseconds(300));
  pill_->on_event("recording-started", nullptr);
  pill_->on_event("audio-level", 0.04);
  pump_for(std::chrono::milliseconds(100));

  // A right click on the body (as the page does) pops the menu up.
  desktop::move_pointer(300 + 120, 300 + 24);
  pump_for(std::chrono::milliseconds(50));
  call("pill_context_menu", nlohmann::json::object());
  pump_for(std::chrono::milliseconds(400));
  EXPECT_NE(test_support::gtk::save_screenshot("pill-menu"), std::filesystem::path{});

  // Down to the third item ("Settings", after the update and "Record").
  for (int i = 0; i < 3; ++i) {
    desktop::press_key("Down", true);
    desktop::press_key("Down", false);
    pump_for(std::chrono::milliseconds(60));
  }
  desktop::press_key("Return", true);
  desktop::press_key("Return", false);
  EXPECT_TRUE(pump_until([&] { return !events_.payload_texts("navigate-view").empty(); }));
  EXPECT_EQ(events_.payload_texts("navigate-view"), std::vector<std::string>{R"("settings")"});
  pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(desktop::active_window(), target->window());
}

TEST_F(PillWindowGtk, ARealRightClickOnTheBodyOpensTheMenuAndAClickChoosesAnItem) {
  auto target = desktop::TargetApp::launch({.x = 100, .y = 100});
  test_support::write_plain(dir_ / "pill-position.json", R"({"px":300,"py":300})");
  start();
  ASSERT_TRUE(pump_until([] { return shown() && position() == std::pair{300, 300}; }));
  pump_for(std::chrono::milliseconds(300));

  // Button 3 on the pill's body, held for a moment as a hand holds it: the
  // menu comes up while the button is down and stays after it is let go.
  desktop::move_pointer(300 + 120, 300 + 24);
  pump_for(std::chrono::milliseconds(50));
  desktop::press_button(3, true);
  EXPECT_TRUE(pump_until([] { return open_menu() != nullptr; })) << "no menu while the button is down";
  pump_for(std::chrono::milliseconds(300));
  desktop::press_button(3, false);
  pump_for(std::chrono::milliseconds(300));
  ASSERT_NE(open_menu(), nullptr) << "the menu went away when the button was let go";
  EXPECT_NE(test_support::gtk::save_screenshot("pill-menu-right-click"), std::filesystem::path{});

  const auto settings = menu_item_centre(open_menu(), "Settings");
  ASSERT_TRUE(settings);
  desktop::click_at(settings->first, settings->second);
  EXPECT_TRUE(pump_until([&] { return !events_.payload_texts("navigate-view").empty(); }));
  EXPECT_EQ(events_.payload_texts("navigate-view"), std::vector<std::string>{R"("settings")"});
  EXPECT_TRUE(pump_until([] { return open_menu() == nullptr; }));
  EXPECT_EQ(desktop::active_window(), target->window());
}

}  // namespace
}  // namespace tindlewick::pill
