// The real pill window (GTK on the session's Xvfb with openbox) with its web
// face: the shell's transparent view of the pill page, with the bridge, as
// the program builds it. Shown by the setting, the commands and the page;
// never focused; click-through outside the rectangle the page reports; moved
// by dragging its capsule and kept across a restart and across being hidden
// and shown again; a damaged position file
// recovered from; its context menu from the page's right click.
// Screenshots go to build/test-artifacts.

#include "pill/pill_window_gtk.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "native/window_chrome.h"
#include "pill/commands.h"
#include "pill/pill.h"
#include "runtime/worker_pool.h"
#include "support/desktop/target_app_client.h"
#include "support/desktop/x11_desktop.h"
#include "support/fake_autostart.h"
#include "support/fake_clock.h"
#include "support/fake_update_actions.h"
#include "support/fake_url_opener.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"
#include "support/manual_task_runner.h"
#include "support/process_log_capture.h"
#include "support/recording_event_sink.h"
#include "support/temp_dir.h"
#include "web_host/event_hub.h"
#include "web_host/invoke_router.h"
#include "web_host/main_loop.h"
#include "web_host/plugin_commands.h"
#include "web_host/web_shell.h"

namespace tindlewick::pill {
namespace {

namespace desktop = test_support::desktop;
using test_support::gtk::pump_for;
using test_support::gtk::pump_until;
using namespace std::chrono_literals;

desktop::TargetApp::Options target_at(int x, int y) {
  desktop::TargetApp::Options options;
  options.x = x;
  options.y = y;
  return options;
}

// Where the page puts the idle capsule (the wordmark) in the 300 x 80 window.
constexpr native::HitRect kIdleCapsule{80, 8, 140, 32};

class PillWindowGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { web_host::set_display_environment_defaults(); }

  void SetUp() override {
    if (!test_support::gtk::init_gtk()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
    auto chrome = native::make_x11_window_chrome();
    ASSERT_TRUE(chrome) << chrome.error().message();
    chrome_ = std::move(*chrome);
  }
  void TearDown() override {
    stop();
    test_support::gtk::handle_sent_events();
  }

  // The pill as the program makes it: its window from the GTK factory, its
  // page from the shell, the page's commands answered by the pill and by the
  // settings it asks for.
  void start(bool hide_when_idle = false) {
    page_calls_.clear();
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
    auto commands = pill_commands(*pill_);
    // What the page asks of the pill, as it asks it.
    for (auto& command : commands)
      command.invoke = [this, name = command.name,
                        invoke = std::move(command.invoke)](const nlohmann::json& args) {
        page_calls_.push_back(name);
        return invoke(args);
      };
    commands.push_back(ipc::make_command("get_hide_pill_when_idle", [this] {
      return state_->app_settings.with([](auto& s) { return s.hide_pill_when_idle; });
    }));
    commands.push_back(ipc::make_command("get_pill_idle_style", [] { return std::string("wordmark"); }));
    router_ = std::make_unique<web_host::InvokeRouter>(std::move(commands), pool_);
    web_host::WebShellOptions options;
    options.facts = {"linux", "x86_64", ""};
    shell_ = web_host::WebShell::create(
        web_host::WebShellServices{*router_, plugins_, hub_, *loop_, urls_, pool_, clock_}, options);
    auto created =
        pill_->create_pill_window(make_gtk_pill_window_factory(*chrome_, [this](GtkWidget* window) {
          web_host::WindowSpec page;
          page.label = "pill";
          page.page = "/pill.html";
          page.transparent = true;
          shell_->adopt_window(page, window);
        }));
    ASSERT_TRUE(created) << created.error().to_string();
    ASSERT_TRUE(page_says("document.querySelector('[data-pill-state]') !== null", "true"));
    // The page is up once it has said whether the pill shows (it listens for
    // its events before it reads its settings); what that did to the window
    // is done.
    ASSERT_TRUE(pump_until(
        [&] { return std::ranges::find(page_calls_, std::string("set_pill_visible")) != page_calls_.end(); },
        20s))
        << "the page never said whether the pill shows";
    test_support::gtk::handle_sent_events();
    // A shown page has reported its capsule.
    if (!hide_when_idle) {
      ASSERT_TRUE(pump_until([&] { return pill_->hit_rect() == kIdleCapsule; }, 20s));
    }
  }
  void stop() {
    pill_.reset();
    shell_.reset();
    router_.reset();
  }

  // Waits until `script` evaluates to `expected` (JSON text) in the page.
  bool page_says(const std::string& script, const std::string& expected) {
    std::string last;
    const bool said = pump_until(
        [&] {
          std::optional<std::string> result;
          shell_->evaluate("pill", script, [&](std::string r) { result = std::move(r); });
          pump_until([&] { return result.has_value(); }, 5s);
          last = result.value_or("timeout");
          return last == expected;
        },
        20s);
    if (!said) ADD_FAILURE() << script << " stayed " << last;
    return said;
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
  // Until the window manager's frame of the shown pill takes clicks in
  // `rect` of the window only (clicks elsewhere reach the window below).
  static bool takes_clicks_only_in(const native::HitRect& rect) {
    const std::vector<desktop::WindowRect> wanted{{static_cast<int>(rect.x), static_cast<int>(rect.y),
                                                   static_cast<int>(rect.width),
                                                   static_cast<int>(rect.height)}};
    std::vector<desktop::WindowRect> region;
    const bool took = pump_until(
        [&] {
          region = desktop::frame_input_region(desktop::client_window("Tindlewick Pill"));
          return region == wanted;
        },
        10s);
    if (!took) {
      std::string seen;
      for (const auto& r : region) seen += fmt::format(" {},{} {}x{}", r.x, r.y, r.width, r.height);
      ADD_FAILURE() << "the pill's frame takes clicks at" << (seen.empty() ? " nothing" : seen);
    }
    return took;
  }
  // The position (from 1) of the open menu's selected item, 0 for none.
  static int selected_item(GtkWidget* menu) {
    GtkWidget* selected = gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menu));
    int position = 0, found = 0;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = items; l != nullptr; l = l->next) {
      if (GTK_IS_SEPARATOR_MENU_ITEM(l->data)) continue;
      ++position;
      if (l->data == selected) found = position;
    }
    g_list_free(items);
    return found;
  }
  // Until GTK has drawn `widget` afresh.
  static bool drawn(GtkWidget* widget) {
    bool seen = false;
    const gulong handler = g_signal_connect_after(
        widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return FALSE;
        }),
        &seen);
    gtk_widget_queue_draw(widget);
    const bool done = pump_until([&] { return seen; });
    g_signal_handler_disconnect(widget, handler);
    return done;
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
  // The position once it has stopped changing.
  static std::pair<int, int> settled_position() {
    auto last = position();
    for (int quiet = 0; quiet < 10;) {
      pump_for(50ms);
      const auto now = position();
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
    return last;
  }
  // A pill command as the page calls it; what it does to the window follows
  // on the main loop.
  void call(const std::string& name, const nlohmann::json& args) {
    const auto commands = pill_commands(*pill_);
    ASSERT_TRUE(ipc::find_command(commands, name)->invoke(args));
  }
  // Goes down the open menu to its `position`th item (from 1) with the
  // keyboard and chooses it; the views the main window was sent to.
  std::vector<std::string> choose_menu_item(int position) {
    GtkWidget* menu = open_menu();
    if (menu == nullptr) {
      ADD_FAILURE() << "no menu to choose from";
      return {};
    }
    for (int i = 1; i <= position; ++i) {
      desktop::press_key("Down", true);
      desktop::press_key("Down", false);
      EXPECT_TRUE(pump_until([&] { return selected_item(menu) == i; })) << "item " << i << " not selected";
    }
    desktop::press_key("Return", true);
    desktop::press_key("Return", false);
    EXPECT_TRUE(pump_until([&] { return !events_.payload_texts("navigate-view").empty(); }));
    return events_.payload_texts("navigate-view");
  }
  void saved_position_is(const std::string& json) {
    ASSERT_TRUE(pump_until([&] {
      tasks_.run_all();
      return test_support::read_all(dir_ / "pill-position.json") == json;
    })) << test_support::read_all(dir_ / "pill-position.json");
  }

  std::unique_ptr<native::WindowChrome> chrome_;
  test_support::TempDir dir_;
  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::RecordingEventSink events_;
  test_support::FakeUpdateActions updates_;
  test_support::ManualTaskRunner tasks_;
  test_support::FakeClock clock_;
  runtime::TimerService timers_{clock_, tasks_};
  // The page's side: the main loop, the events it hears, its commands.
  runtime::WorkerPool pool_{2};
  std::unique_ptr<web_host::MainLoop> loop_ = web_host::make_glib_main_loop();
  web_host::EventHub hub_{*loop_};
  test_support::FakeAutostart autostart_;
  test_support::FakeUrlOpener urls_;
  std::unique_ptr<web_host::WebShell> shell_;
  web_host::PluginCommands plugins_{web_host::PluginServices{
      "0.6.17", autostart_, [](const std::string&) -> Result<void> { return {}; }, [](int) {},
      [this](std::string_view label) { shell_->start_dragging(label); }}};
  std::unique_ptr<web_host::InvokeRouter> router_;
  std::shared_ptr<Pill> pill_;
  // The pill commands the page called, in order.
  std::vector<std::string> page_calls_;
};

TEST_F(PillWindowGtk, NeverTakesFocusAndPassesClicksOutsideTheRectangleItsPageReports) {
  auto target = desktop::TargetApp::launch(target_at(100, 100));
  test_support::write_plain(dir_ / "pill-position.json", R"({"px":200,"py":200})");
  start();
  ASSERT_TRUE(pump_until([] { return shown() && position() == std::pair{200, 200}; }));
  // The window manager has copied the input region to its frame.
  ASSERT_TRUE(takes_clicks_only_in(kIdleCapsule));
  EXPECT_EQ(desktop::active_window(), target->window());

  // The transparent margin lets the click through to the target, also where
  // the rectangle was before the page reported its own...
  int clicks = target->clicks();
  for (const auto& [x, y] : {std::pair{5, 5}, std::pair{40, 20}, std::pair{250, 30}}) {
    desktop::click_at(200 + x, 200 + y);
    EXPECT_TRUE(desktop::eventually([&] { return target->clicks() == clicks + 1; })) << x << "," << y;
    clicks = target->clicks();
  }
  // ...the capsule takes it, and the focus stays where it was.
  desktop::click_at(200 + 150, 200 + 24);
  // The window manager has done with the click what it does (given the
  // focus, passed the press on); the target has seen whatever reached it.
  ASSERT_TRUE(desktop::window_manager_caught_up());
  EXPECT_EQ(target->clicks(), clicks);
  EXPECT_EQ(desktop::active_window(), target->window());
  EXPECT_EQ(settled_position(), (std::pair{200, 200})) << "a click is no drag";
  EXPECT_NE(test_support::gtk::save_screenshot("pill-web-idle"), std::filesystem::path{});

  // A wider rectangle takes the corner too.
  call("set_pill_hit_rect", {{"x", 0}, {"y", 0}, {"w", 300}, {"h", 80}});
  ASSERT_TRUE(takes_clicks_only_in({0, 0, 300, 80}));
  desktop::click_at(205, 205);
  ASSERT_TRUE(desktop::window_manager_caught_up());
  EXPECT_EQ(target->clicks(), clicks);
  EXPECT_EQ(desktop::active_window(), target->window());

  // The page's report when its capsule grows (an error) is what takes clicks.
  hub_.emit("hotkey-busy", nullptr);
  EXPECT_TRUE(pump_until(
      [&] {
        return pill_->hit_rect() == native::HitRect{30, 8, 240, 32};
      },
      10s))
      << pill_->hit_rect().x << " " << pill_->hit_rect().width;
  ASSERT_TRUE(takes_clicks_only_in({30, 8, 240, 32}));
  desktop::click_at(200 + 5, 200 + 60);
  EXPECT_TRUE(desktop::eventually([&] { return target->clicks() == clicks + 1; }));
}

TEST_F(PillWindowGtk, ShownAndHiddenByTheSettingTheCommandsAndThePage) {
  // Started, its page has said the pill stays hidden.
  start(/*hide_when_idle=*/true);
  EXPECT_FALSE(shown());
  call("set_pill_visible", {{"visible", true}});
  EXPECT_TRUE(pump_until([] { return shown(); }));
  call("set_pill_visible", {{"visible", false}});
  EXPECT_TRUE(pump_until([] { return !shown(); }));

  // The page shows the hidden pill for a recording and hides it again when
  // the dictation has gone back to idle.
  hub_.emit("recording-started", nullptr);
  EXPECT_TRUE(pump_until([] { return shown(); }, 10s));
  hub_.emit("pipeline-aborted", nullptr);
  EXPECT_TRUE(pump_until([] { return !shown(); }, 10s));

  // Always-visible mode: the watchdog brings back a pill hidden behind its back.
  stop();
  start(/*hide_when_idle=*/false);
  EXPECT_TRUE(pump_until([] { return shown(); }));
  gtk_widget_hide(pill_window());
  pill_->ensure_pill_on_top();
  EXPECT_TRUE(pump_until([] { return shown(); }));
}

TEST_F(PillWindowGtk, HiddenAndShownAgainItComesBackWhereItWas) {
  // "Only while dictating", then "Always visible": the page hides the pill
  // and shows it again; or the watchdog brings back a pill hidden behind its
  // back. Either way it comes back to where the user put it.
  test_support::write_plain(dir_ / "pill-position.json", R"({"px":300,"py":300})");
  start();
  ASSERT_TRUE(pump_until([] { return shown() && position() == std::pair{300, 300}; }, 20s));
  gtk_window_move(GTK_WINDOW(pill_window()), 640, 120);
  ASSERT_TRUE(pump_until([] { return position() == std::pair{640, 120}; }));
  saved_position_is(R"({"px":640,"py":120})");

  const std::pair<const char*, std::function<void(bool)>> ways[] = {
      // The page hides and shows it as the setting changes.
      {"the setting",
       [this](bool visible) {
         state_->app_settings.with([&](auto& s) { s.hide_pill_when_idle = !visible; });
         hub_.emit("hide-pill-when-idle-changed", !visible);
       }},
      {"the watchdog",
       [this](bool visible) {
         if (visible)
           pill_->ensure_pill_on_top();
         else
           gtk_widget_hide(pill_window());
       }},
  };
  for (const auto& [who, set_visible] : ways) {
    SCOPED_TRACE(who);
    set_visible(false);
    ASSERT_TRUE(pump_until([] { return !shown(); }, 10s));
    set_visible(true);
    ASSERT_TRUE(pump_until([] { return shown(); }, 10s));
    EXPECT_EQ(settled_position(), (std::pair{640, 120}));
    tasks_.run_all();
    EXPECT_EQ(test_support::read_all(dir_ / "pill-position.json"), R"({"px":640,"py":120})");
  }
}

TEST_F(PillWindowGtk, KeepsItsPositionAcrossARestartAndRecoversFromADamagedFile) {
  start();
  // No file: the left edge of the 1280 x 800 screen, vertically centred. The
  // first map can take seconds on a loaded machine (the sanitizer runs).
  EXPECT_TRUE(pump_until(
      [] {
        return shown() && position() == std::pair{-12, 360};
      },
      20s))
      << position().first << "," << position().second;

  gtk_window_move(GTK_WINDOW(pill_window()), 640, 120);
  ASSERT_TRUE(pump_until([] { return position() == std::pair{640, 120}; }));
  saved_position_is(R"({"px":640,"py":120})");

  stop();
  start();
  EXPECT_TRUE(pump_until([] { return shown() && position() == std::pair{640, 120}; }, 20s));

  stop();
  test_support::write_plain(dir_ / "pill-position.json", "{\"px\":640,");
  test_support::ProcessLogCapture logs;
  start();
  EXPECT_TRUE(pump_until([] { return shown() && position() == std::pair{-12, 360}; }));
  EXPECT_EQ(logs.lines_containing("[Pill] Ignoring damaged pill-position.json").size(), 1u);
}

TEST_F(PillWindowGtk, ADraggedCapsuleMovesTheWindowAndTheNewPlaceIsKept) {
  auto target = desktop::TargetApp::launch(target_at(100, 100));
  test_support::write_plain(dir_ / "pill-position.json", R"({"px":300,"py":300})");
  start();
  ASSERT_TRUE(pump_until([] { return shown() && position() == std::pair{300, 300}; }));
  ASSERT_TRUE(takes_clicks_only_in(kIdleCapsule));
  const auto from = settled_position();

  // Pressed on the capsule and moved away: past a few pixels the page hands
  // the drag to the window manager, which moves the window with the pointer
  // from then on. The pointer stirs at the end of its way until the window
  // has followed it there.
  desktop::move_pointer(from.first + 150, from.second + 24);
  desktop::press_button(1, true);
  for (int step = 1; step <= 10; ++step)
    desktop::move_pointer(from.first + 150 + 12 * step, from.second + 24 + 8 * step);
  const std::pair end{from.first + 150 + 120, from.second + 24 + 80};
  EXPECT_TRUE(pump_until(
      [&] {
        desktop::move_pointer(end.first + 1, end.second);
        desktop::move_pointer(end.first, end.second);
        return desktop::window_manager_caught_up() && position() != from;
      },
      20s))
      << "the window did not follow the pointer";
  desktop::press_button(1, false);
  const auto to = settled_position();
  EXPECT_NEAR(to.first - from.first, 120, 3);
  EXPECT_NEAR(to.second - from.second, 80, 3);
  saved_position_is(fmt::format(R"({{"px":{},"py":{}}})", to.first, to.second));
  EXPECT_EQ(desktop::active_window(), target->window());

  stop();
  start();
  EXPECT_TRUE(pump_until([&] { return shown() && position() == to; }));
}

TEST_F(PillWindowGtk, ContextMenuPopsUpOnARightClickAndItsItemsWork) {
  auto target = desktop::TargetApp::launch(target_at(100, 100));
  test_support::write_plain(dir_ / "pill-position.json", R"({"px":300,"py":300})");
  updates_.set_ready("2.0.0");
  start();
  ASSERT_TRUE(pump_until([] { return shown() && position() == std::pair{300, 300}; }));
  hub_.emit("recording-started", nullptr);
  hub_.emit("audio-level", 0.04);
  ASSERT_TRUE(page_says("document.querySelector('[data-pill-state]').dataset.pillState", "\"recording\""));

  // The page's request for the menu, with the pointer over the capsule.
  desktop::move_pointer(300 + 150, 300 + 24);
  call("pill_context_menu", nlohmann::json::object());
  ASSERT_TRUE(pump_until([] { return open_menu() != nullptr; }, 10s)) << "no menu";
  EXPECT_TRUE(drawn(open_menu()));
  EXPECT_NE(test_support::gtk::save_screenshot("pill-menu"), std::filesystem::path{});

  // The third item: "Settings", after the update and "Record".
  EXPECT_EQ(choose_menu_item(3), std::vector<std::string>{R"("settings")"});
  EXPECT_TRUE(pump_until([] { return open_menu() == nullptr; }));
  ASSERT_TRUE(desktop::window_manager_caught_up());
  EXPECT_EQ(desktop::active_window(), target->window());
}

TEST_F(PillWindowGtk, ARightClickOnThePageOpensTheMenuWhichStaysAndAClickChoosesAnItem) {
  auto target = desktop::TargetApp::launch(target_at(100, 100));
  test_support::write_plain(dir_ / "pill-position.json", R"({"px":300,"py":300})");
  start();
  ASSERT_TRUE(pump_until([] { return shown() && position() == std::pair{300, 300}; }));
  ASSERT_TRUE(takes_clicks_only_in(kIdleCapsule));

  // Button 3 on the capsule, held for a moment as a hand holds it: the page
  // asks for the menu, which comes up while the button is down and stays
  // after it is let go.
  desktop::move_pointer(300 + 150, 300 + 24);
  desktop::press_button(3, true);
  EXPECT_TRUE(pump_until([] { return open_menu() != nullptr; }, 10s)) << "no menu while the button is down";
  pump_for(std::chrono::milliseconds(300));
  desktop::press_button(3, false);
  // The menu has had the release.
  test_support::gtk::handle_sent_events();
  ASSERT_NE(open_menu(), nullptr) << "the menu went away when the button was let go";
  EXPECT_NE(test_support::gtk::save_screenshot("pill-web-menu-right-click"), std::filesystem::path{});

  const auto settings = menu_item_centre(open_menu(), "Settings");
  ASSERT_TRUE(settings);
  desktop::click_at(settings->first, settings->second);
  EXPECT_TRUE(pump_until([&] { return !events_.payload_texts("navigate-view").empty(); }));
  EXPECT_EQ(events_.payload_texts("navigate-view"), std::vector<std::string>{R"("settings")"});
  EXPECT_TRUE(pump_until([] { return open_menu() == nullptr; }));
  ASSERT_TRUE(desktop::window_manager_caught_up());
  EXPECT_EQ(desktop::active_window(), target->window());
  // The browser's own menu never showed: the page's capsule is as it was.
  EXPECT_TRUE(page_says("document.querySelector('[data-pill-state]').dataset.pillState", "\"idle\""));
}

}  // namespace
}  // namespace tindlewick::pill
