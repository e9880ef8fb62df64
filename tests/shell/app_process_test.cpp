// The real program on the test session's display: it starts and shows its
// window (or keeps it hidden with --silent) with the built front end in it,
// a second start hands its arguments to the running one and ends with 0, and
// a claim link reaches the claim handler once whether it comes at launch or
// by a second start. Its tray names the hotkey of the settings, its start-up
// line tells whether the hotkey was taken and counts from main, a fault while
// it waits for the running copy leaves a crash record, a missing display is
// named, stop signals end it cleanly, its tray images go with it (and those
// of a killed run at the next start), the partial model downloads of an
// earlier run are removed at the start, and a machine without JACK hears
// nothing of it. It registers the hotkeys before it loads its windows, and
// without its windows module it stops with the module named. Its launcher's
// icon lands in the hicolor theme, and its window carries the icon.

#include "support/app_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hotkeys/global_shortcut_x11.h"
#include "support/desktop/x11_desktop.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"
#include "support/temp_dir.h"
#include "tray/sni_client.h"

// GDK after our headers.
#include <gtk/gtk.h>

namespace tindlewick::shell {
namespace {

using namespace std::chrono_literals;

using test_support::AppProcess;
using test_support::main_window_of;
using test_support::output_of;

int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Visible top-level windows of this process titled exactly `title` (the
// name is a pattern that also finds the pill, "Tindlewick Pill", so each title
// is read back). Without --all xdotool takes a window that meets any one
// condition: another copy's main window on the shared display would count.
bool window_visible(pid_t pid, const std::string& title = "Tindlewick") {
  const std::string command = "for w in $(xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^" + title + "$' 2>/dev/null); do xdotool getwindowname $w; done";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return false;
  char buffer[256];
  bool found = false;
  while (std::fgets(buffer, sizeof buffer, out) != nullptr)
    if (std::string(buffer) == title + "\n") found = true;
  ::pclose(out);
  return found;
}

constexpr const char* kReady = "[Setup] Start-up done";

TEST(AppProcess, ShowsTheBuiltFrontEndInTheMainWindow) {
  ASSERT_TRUE(test_support::gtk::init_gtk());
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  // The page came from our scheme and its bundle ran: it subscribed to an
  // event and reported the account link screen through a program command.
  ASSERT_TRUE(app.wait_for_log("app.log", "[Shell] main loaded tindlewick-app://app/index.html"))
      << app.log("app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", "[Bridge] main called plugin:event|listen")) << app.log("app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", "[Telemetry] Onboarding: account_link_screen_shown"))
      << app.log("app.log");

  // Its style sheet painted the window in the dark background token
  // (hsl(222 47% 6%)).
  // The page can report before the window is mapped on a busy machine.
  std::string window;
  ASSERT_TRUE(test_support::desktop::eventually(
      [&] {
        window = main_window_of(pid);
        return !window.empty();
      },
      20s));
  int x = 0, y = 0;
  const std::string geometry = output_of("xdotool getwindowgeometry --shell " + window + " | tr '\\n' ' '");
  ASSERT_EQ(std::sscanf(geometry.c_str(), "WINDOW=%*d X=%d Y=%d", &x, &y), 2) << geometry;
  bool dark = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  guchar pixel[3] = {};
  while (!dark && std::chrono::steady_clock::now() < deadline) {
    test_support::gtk::pump_for(std::chrono::milliseconds(200));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + 40, y + 40, 1, 1);
    ASSERT_NE(shot, nullptr);
    std::copy_n(gdk_pixbuf_get_pixels(shot), 3, pixel);
    g_object_unref(shot);
    dark = std::abs(pixel[0] - 8) <= 3 && std::abs(pixel[1] - 12) <= 3 && std::abs(pixel[2] - 22) <= 3;
  }
  EXPECT_TRUE(dark) << "pixel " << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
  EXPECT_NE(test_support::gtk::save_screenshot("main-window"), std::filesystem::path{});
  AppProcess::stop(pid);
}

TEST(AppProcess, StartsAndShowsItsWindow) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  EXPECT_TRUE(test_support::desktop::eventually([&] { return window_visible(pid); }, 20s));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "data" / "com.tindlewick.app" / "system_caps_last"));
  // Every area's commands, as the program gathered them, agree with the table.
  const std::string log = app.log("app.log");
  EXPECT_NE(log.find("[IPC] 108 commands, 82 on the main loop, 26 on the runtime"), std::string::npos) << log;
  EXPECT_EQ(log.find("[IPC] Command table:"), std::string::npos) << log;
  // The set-up hook made the tray icon and the pill window.
  EXPECT_NE(log.find("System tray created"), std::string::npos) << log;
  EXPECT_NE(log.find("Pill window created"), std::string::npos) << log;
  // No JACK server runs here, and nothing of PortAudio's probe for one shows.
  for (const char* jack_text :
       {"Cannot connect to server", "jack server is not running", "JackShmReadWritePtr"})
    EXPECT_EQ(log.find(jack_text), std::string::npos) << log;
  AppProcess::stop(pid);
}

// The image sizes in the X property `_NET_WM_ICON` of `window`, as xprop
// reads them ("32 x 32"), in order.
std::vector<std::string> window_icon_sizes(const std::string& window) {
  std::vector<std::string> sizes;
  FILE* out = ::popen(("xprop -id " + window + " _NET_WM_ICON 2>/dev/null").c_str(), "r");
  if (out == nullptr) return sizes;
  char buffer[512];
  const std::regex icon(R"(Icon \((\d+ x \d+)\):)");
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
    std::cmatch match;
    if (std::regex_search(buffer, match, icon)) sizes.push_back(match[1].str());
  }
  ::pclose(out);
  return sizes;
}

TEST(AppProcess, ItsLauncherFindsTheIconInTheHicolorThemeAndItsWindowCarriesIt) {
  ASSERT_TRUE(test_support::gtk::init_gtk());
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t installer = app.start({"--install-desktop-entry"}, "install.log");
  ASSERT_EQ(AppProcess::wait_exit(installer, 30s), 0) << app.log("install.log");
  const std::string entry =
      test_support::read_all(home.path() / "data" / "applications" / "com.tindlewick.desktop.desktop");
  EXPECT_NE(entry.find("\nIcon=tindlewick\n"), std::string::npos) << entry;

  // The name the entry gives is found as a desktop finds it: in the hicolor
  // theme of the user's data folder, at every size a launcher asks for.
  GtkIconTheme* theme = gtk_icon_theme_new();
  const std::string user_icons = (home.path() / "data" / "icons").string();
  const gchar* search_path[] = {user_icons.c_str(), "/usr/share/icons"};
  gtk_icon_theme_set_search_path(theme, search_path, 2);
  gtk_icon_theme_set_custom_theme(theme, "hicolor");
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    SCOPED_TRACE(size);
    GtkIconInfo* found = gtk_icon_theme_lookup_icon(theme, "tindlewick", size, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (found == nullptr) {
      ADD_FAILURE() << "no icon named tindlewick";
      continue;
    }
    const std::string file = gtk_icon_info_get_filename(found);
    EXPECT_EQ(file, user_icons + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                        "/apps/tindlewick.png");
    if (GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr); image != nullptr) {
      EXPECT_EQ(gdk_pixbuf_get_width(image), size);
      EXPECT_EQ(gdk_pixbuf_get_height(image), size);
      EXPECT_TRUE(gdk_pixbuf_get_has_alpha(image));
      g_object_unref(image);
    } else {
      ADD_FAILURE() << "not an image: " << file;
    }
    g_object_unref(found);
  }
  g_object_unref(theme);

  // The main window carries the icon for the window manager and the task
  // switcher: 32 x 32 first, and larger ones.
  const pid_t pid = app.start({}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  std::string window;
  ASSERT_TRUE(test_support::desktop::eventually(
      [&] {
        window = main_window_of(pid);
        return !window.empty();
      },
      20s));
  EXPECT_EQ(window_icon_sizes(window), (std::vector<std::string>{"32 x 32", "64 x 64", "128 x 128"}));
  // Docks and task bars match the window to this launcher by its class.
  EXPECT_EQ(output_of("xprop -id " + window + " WM_CLASS"),
            "WM_CLASS(STRING) = \"tindlewick\", \"Tindlewick\"");
  EXPECT_NE(entry.find("\nStartupWMClass=Tindlewick\n"), std::string::npos) << entry;
  AppProcess::stop(pid);
}

TEST(AppProcess, SilentKeepsTheWindowHidden) {
  // Another copy, in a home of its own, shows its window on the same display
  // and holds the hotkey: the silent copy's window stays hidden though its
  // hotkey fails, and the other's window is not taken for it.
  test_support::TempDir other_home;
  AppProcess other(other_home, TW_TINDLEWICK_PATH);
  const pid_t shown = other.start({}, "app.log");
  ASSERT_TRUE(other.wait_for_log("app.log", kReady)) << other.log("app.log");
  ASSERT_TRUE(test_support::desktop::eventually([&] { return window_visible(shown); }, 20s));

  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({"--silent"}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  EXPECT_NE(app.log("app.log").find("hotkey Ctrl+Shift+Space not registered"), std::string::npos)
      << app.log("app.log");
  // The pill's page has come up and shown the pill: the start-up and what
  // follows it are over, and a main window shown by them would be on screen.
  EXPECT_TRUE(test_support::desktop::eventually([&] { return window_visible(pid, "Tindlewick Pill"); }, 20s));
  EXPECT_FALSE(window_visible(pid));
  AppProcess::stop(pid);
  AppProcess::stop(shown);
}

TEST(AppProcess, ASecondStartHandsOverItsArgumentsAndEndsWithZero) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t first = app.start({"--silent"}, "first.log");
  ASSERT_TRUE(app.wait_for_log("first.log", kReady)) << app.log("first.log");
  const pid_t second = app.start({"some-argument"}, "second.log");
  EXPECT_EQ(AppProcess::wait_exit(second, 15s), 0) << app.log("second.log");
  EXPECT_TRUE(app.wait_for_log("first.log", "[SingleInstance] Second instance launched with 2 arg(s)"))
      << app.log("first.log");
  // The second start brings the window forward.
  EXPECT_TRUE(test_support::desktop::eventually([&] { return window_visible(first); }, 20s));
  AppProcess::stop(first);
}

// The web processes the program started (WebKit's are its children).
int web_processes_of(pid_t pid) {
  const std::string n = output_of("pgrep -c -x -P " + std::to_string(pid) + " WebKitWebProces");
  return n.empty() ? 0 : std::atoi(n.c_str());
}

TEST(AppProcess, SilentLoadsOnlyThePillsPageUntilTheMainWindowIsFirstShown) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({"--silent"}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", "[Shell] pill loaded")) << app.log("app.log");
  // The pill's page has started and shown the pill: a page that was going to
  // load by itself (it would have been put in its window first) has loaded.
  EXPECT_TRUE(test_support::desktop::eventually([&] { return window_visible(pid, "Tindlewick Pill"); }, 20s));
  EXPECT_EQ(app.log("app.log").find("[Shell] main loaded"), std::string::npos) << app.log("app.log");
  EXPECT_EQ(app.log("app.log").find("[Bridge] main called"), std::string::npos) << app.log("app.log");
  EXPECT_EQ(web_processes_of(pid), 1);

  // A second start shows the window: its page loads and talks to the program,
  // in the same web process as the pill's.
  const pid_t second = app.start({}, "second.log");
  EXPECT_EQ(AppProcess::wait_exit(second, 15s), 0) << app.log("second.log");
  EXPECT_TRUE(app.wait_for_log("app.log", "[Shell] main loaded")) << app.log("app.log");
  EXPECT_TRUE(app.wait_for_log("app.log", "[Bridge] main called plugin:event|listen")) << app.log("app.log");
  // The page can report before the window is mapped on a busy machine.
  EXPECT_TRUE(test_support::desktop::eventually([&] { return window_visible(pid); }, 20s));
  EXPECT_EQ(web_processes_of(pid), 1);
  AppProcess::stop(pid);
}

TEST(AppProcess, AClaimLinkReachesTheClaimHandlerOnce) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const std::string link = "tindlewick://claim?token=tok-123";
  const pid_t first = app.start({"--silent", link}, "first.log");
  ASSERT_TRUE(app.wait_for_log("first.log", kReady)) << app.log("first.log");
  ASSERT_TRUE(app.wait_for_log("first.log", "[DeepLink] Cold start — found claim token"));
  // The same link again by a second start, and a new one.
  const pid_t second = app.start({link}, "second.log");
  EXPECT_EQ(AppProcess::wait_exit(second, 15s), 0);
  ASSERT_TRUE(app.wait_for_log("first.log", "[DeepLink] Claim link already handled; ignoring the repeat"));
  const pid_t third = app.start({"tindlewick://claim?token=tok-456"}, "third.log");
  EXPECT_EQ(AppProcess::wait_exit(third, 15s), 0);
  ASSERT_TRUE(app.wait_for_log("first.log", "[SingleInstance] Found claim token in args"));
  // Second starts are handled one after another: once a fourth (without a
  // link) has been, the third has been too.
  const pid_t fourth = app.start({}, "fourth.log");
  EXPECT_EQ(AppProcess::wait_exit(fourth, 15s), 0);
  EXPECT_TRUE(test_support::desktop::eventually(
      [&] { return count(app.log("first.log"), "[SingleInstance] Second instance launched") == 3; }, 15s))
      << app.log("first.log");
  const std::string log = app.log("first.log");
  EXPECT_EQ(count(log, "[DeepLink] Cold start — found claim token"), 1) << log;
  EXPECT_EQ(count(log, "Claim link already handled"), 1) << log;
  EXPECT_EQ(count(log, "tok-123"), 0) << "a claim token in the log";
  AppProcess::stop(first);
}

// The title of the program's tray item as a tray host reads it; none until
// the item is registered.
std::optional<std::string> tray_title() {
  for (const auto& registered : tray::sni::registered_items()) {
    const auto props = tray::sni::item(tray::sni::parse_item(registered));
    if (props && props->id == "tindlewick-tray") return props->title;
  }
  return std::nullopt;
}

// The settings file of a user who chose `hotkey`.
void write_settings_with_hotkey(const AppProcess& app, const std::string& hotkey) {
  std::filesystem::create_directories(app.data_dir());
  test_support::write_plain(app.data_dir() / "settings.json",
                            R"({"selected_model": "TinyEn", "hotkey": ")" + hotkey + R"("})");
}

TEST(AppProcess, TheTrayAndTheStartUpLineNameTheHotkeyOfTheSettings) {
  if (!test_support::desktop::display_available()) GTEST_SKIP() << "no X display";
  struct Case {
    std::string hotkey;
    // Held by another client of the display before the program starts.
    bool taken;
    std::string line_end;
  };
  const Case cases[] = {
      {"Alt+Shift+F9", false, "(hotkeys registered)"},
      {"Ctrl+Alt+F10", true, "(hotkey Ctrl+Alt+F10 not registered)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hotkey);
    test_support::TempDir home;
    AppProcess app(home, TW_TINDLEWICK_PATH);
    write_settings_with_hotkey(app, c.hotkey);
    // Another application's grab, over a display connection of its own.
    auto other = hotkeys::make_x11_global_shortcuts();
    if (c.taken) {
      ASSERT_TRUE(other->install([](hotkeys::ShortcutId, hotkeys::ShortcutState) {}));
      ASSERT_TRUE(other->register_shortcut(*hotkeys::parse_hotkey(c.hotkey)));
    }
    const pid_t pid = app.start({"--silent"}, "app.log");
    ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
    const std::string title = "Tindlewick - " + c.hotkey + " to record";
    test_support::desktop::eventually([&] { return tray_title() == title; }, 15s);
    EXPECT_EQ(tray_title(), title);
    const std::string log = app.log("app.log");
    const auto line = log.substr(log.find(kReady));
    EXPECT_EQ(line.substr(0, line.find('\n')).ends_with(c.line_end), true) << line;
    AppProcess::stop(pid);
  }
}

// A stand-in for a copy of the program that holds the instance lock and
// takes connections but never answers, so a new start waits in its hand-over.
class SilentPrimary {
 public:
  explicit SilentPrimary(const std::filesystem::path& runtime_dir) {
    const auto folder = runtime_dir / "tindlewick";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    lock_ = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    server_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(server_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(server_, 4), 0);
    accepted_ = std::async(std::launch::async, [this] { return ::accept(server_, nullptr, nullptr); });
  }
  ~SilentPrimary() {
    ::shutdown(server_, SHUT_RDWR);
    if (accepted_.valid() && accepted_.wait_for(0s) == std::future_status::ready) ::close(accepted_.get());
    ::close(server_);
    ::close(lock_);
  }
  // True once a new start has connected.
  bool wait_for_peer(std::chrono::seconds limit) {
    return accepted_.wait_for(limit) == std::future_status::ready;
  }

 private:
  int lock_ = -1;
  int server_ = -1;
  std::future<int> accepted_;
};

TEST(AppProcess, AFaultWhileHandingOverToTheRunningCopyLeavesACrashRecord) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  SilentPrimary primary(home.path() / "run");
  const pid_t pid = app.start({"tindlewick://claim?token=abc"}, "app.log");
  ASSERT_TRUE(primary.wait_for_peer(20s)) << app.log("app.log");
  ::kill(pid, SIGSEGV);
  EXPECT_EQ(AppProcess::wait_exit(pid, 15s), 128 + SIGSEGV) << app.log("app.log");
  std::vector<std::string> records;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(app.data_dir() / "crashes", ec))
    if (entry.path().filename().string().starts_with("crash-" + std::to_string(pid) + "-") &&
        entry.file_size() > 0)
      records.push_back(test_support::read_all(entry.path()));
  ASSERT_EQ(records.size(), 1u) << app.log("app.log");
}

TEST(AppProcess, WithoutAnXDisplayItSaysWhichDisplayItNeeds) {
  struct Case {
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    std::string said;
  };
  const Case cases[] = {
      // A pure Wayland session: the Wayland text, and GTK never tried.
      {std::nullopt, "wayland-0", "this is a Wayland-only session (DISPLAY is not set)"},
      // An X display that does not answer, by its name.
      {":187", std::nullopt, "cannot connect to X server :187"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    test_support::TempDir home;
    AppProcess app(home, TW_TINDLEWICK_PATH);
    app.set_environment("DISPLAY", c.display);
    app.set_environment("WAYLAND_DISPLAY", c.wayland);
    const pid_t pid = app.start({}, "app.log");
    EXPECT_EQ(AppProcess::wait_exit(pid, 20s), 1) << app.log("app.log");
    const std::string log = app.log("app.log");
    EXPECT_NE(log.find(c.said), std::string::npos) << log;
    EXPECT_EQ(log.find("Gtk-WARNING"), std::string::npos) << log;
  }
}

TEST(AppProcess, StopSignalsEndItAsQuitDoes) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    const std::string name = signal_number == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    test_support::TempDir home;
    AppProcess app(home, TW_TINDLEWICK_PATH);
    const pid_t pid = app.start({"--silent"}, "app.log");
    ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
    const auto socket = home.path() / "run" / "tindlewick" / "instance.sock";
    ASSERT_TRUE(std::filesystem::exists(socket));
    ::kill(pid, signal_number);
    EXPECT_EQ(AppProcess::wait_exit(pid, 15s), 0) << app.log("app.log");
    const std::string log = app.log("app.log");
    EXPECT_NE(log.find("[Shutdown] " + name + " received"), std::string::npos) << log;
    EXPECT_NE(log.find("[Shutdown] Hotkeys released and instance socket removed; exiting with code 0"),
              std::string::npos)
        << log;
    EXPECT_FALSE(std::filesystem::exists(socket));
  }
}

// The folders of tray images in the runtime folder of a program's home.
std::vector<std::filesystem::path> tray_icon_folders(const test_support::TempDir& home) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(home.path() / "run", ec))
    if (entry.path().filename().string().starts_with("tindlewick-tray-")) found.push_back(entry.path());
  return found;
}

// The program's item among the tray's (the one whose images lie in its
// home), once registered.
std::optional<tray::sni::ItemAddress> tray_item_of(const test_support::TempDir& home) {
  for (const auto& registered : tray::sni::registered_items()) {
    const auto address = tray::sni::parse_item(registered);
    const auto props = tray::sni::item(address);
    if (props && props->icon_theme_path.starts_with((home.path() / "run").string())) return address;
  }
  return std::nullopt;
}

TEST(AppProcess, ItsTrayImagesGoWithItWhenItQuitsOrIsStoppedAndAfterAKillAtTheNextStart) {
  struct Case {
    std::string name;
    std::function<void(const test_support::TempDir& home, pid_t pid)> end;
  };
  const Case cases[] = {
      {"Quit in the tray's menu",
       [](const test_support::TempDir& home, pid_t) {
         std::optional<tray::sni::ItemAddress> item;
         ASSERT_TRUE(
             test_support::desktop::eventually([&] { return (item = tray_item_of(home)).has_value(); }, 20s));
         const auto menu_path = tray::sni::item(*item)->menu_path;
         for (const auto& entry : tray::sni::menu(*item, menu_path))
           if (entry.label == "Quit Tindlewick") {
             ASSERT_TRUE(tray::sni::click(*item, menu_path, entry.id));
           }
       }},
      {"SIGTERM", [](const test_support::TempDir&, pid_t pid) { ::kill(pid, SIGTERM); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir home;
    AppProcess app(home, TW_TINDLEWICK_PATH);
    const pid_t pid = app.start({"--silent"}, "app.log");
    ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
    ASSERT_EQ(tray_icon_folders(home).size(), 1u);
    c.end(home, pid);
    EXPECT_EQ(AppProcess::wait_exit(pid, 15s), 0) << app.log("app.log");
    EXPECT_EQ(tray_icon_folders(home).size(), 0u) << tray_icon_folders(home).front();
  }

  // A program killed outright removes nothing: the next start does.
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t killed = app.start({"--silent"}, "killed.log");
  ASSERT_TRUE(app.wait_for_log("killed.log", kReady)) << app.log("killed.log");
  const auto left = tray_icon_folders(home);
  ASSERT_EQ(left.size(), 1u);
  ::kill(killed, SIGKILL);
  EXPECT_EQ(AppProcess::wait_exit(killed, 15s), 128 + SIGKILL);
  const pid_t next = app.start({"--silent"}, "next.log");
  ASSERT_TRUE(app.wait_for_log("next.log", kReady)) << app.log("next.log");
  EXPECT_TRUE(test_support::desktop::eventually([&] { return !std::filesystem::exists(left.front()); }, 10s));
  EXPECT_EQ(tray_icon_folders(home).size(), 1u);
  AppProcess::stop(next);
}

TEST(AppProcess, PartialModelDownloadsOfAnEarlierRunAreRemovedAtTheStart) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  // What a Quit during a download of each engine kind leaves, beside a
  // model and a file of the user's.
  const auto models = app.data_dir() / "models";
  const auto parakeet = models / "parakeet-tdt-0.6b-v3";
  std::filesystem::create_directories(parakeet);
  const std::filesystem::path partial[] = {
      models / "ggml-base.en.bin.0b6f1c2e-3d4a-4e5f-8a9b-0c1d2e3f4a5b.tmp",
      models / "ggml-large-v3-turbo.bin.77e0c3a1-9f1b-4c2d-8e3f-4a5b6c7d8e9f.tmp",
      parakeet / "encoder-model.int8.download.tmp",
      parakeet / "vocab.download.tmp",
  };
  const std::filesystem::path kept[] = {
      models / "ggml-tiny.en.bin",
      models / "notes.tmp",
      parakeet / "vocab.txt",
  };
  for (const auto& file : partial) test_support::write_plain(file, "partial");
  for (const auto& file : kept) test_support::write_plain(file, "kept");

  const pid_t pid = app.start({"--silent"}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  for (const auto& file : partial) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_TRUE(test_support::desktop::eventually([&] { return !std::filesystem::exists(file); }, 10s));
    EXPECT_TRUE(app.wait_for_log("app.log", "[Download] Removed " + file.filename().string() +
                                                ", a partial download of an earlier run"))
        << app.log("app.log");
  }
  for (const auto& file : kept) EXPECT_EQ(test_support::read_all(file), "kept") << file;
  AppProcess::stop(pid);
}

TEST(AppProcess, TheStartUpFigureCountsFromMainNotFromTheProcessStart) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  // The process starts as a shell that waits before it becomes the program.
  constexpr auto kDelay = 3000ms;
  app.set_delay_before_exec(kDelay);
  const auto spawned = std::chrono::steady_clock::now();
  const pid_t pid = app.start({"--silent"}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  const auto seen = std::chrono::steady_clock::now();
  std::smatch figure;
  const std::string log = app.log("app.log");
  ASSERT_TRUE(std::regex_search(log, figure, std::regex(R"(Start-up done (\d+) ms)"))) << log;
  // The program ran for at most the time from the end of the wait until the
  // line was seen.
  const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(seen - spawned - kDelay);
  EXPECT_LE(std::stol(figure[1]), longest.count()) << log;
  AppProcess::stop(pid);
}

TEST(AppProcess, RegistersTheHotkeysBeforeItLoadsItsWindows) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  const std::string log = app.log("app.log");
  const auto hotkeys = log.find("[Setup] Hotkeys registered");
  ASSERT_NE(hotkeys, std::string::npos) << log;
  // The commands are gathered for the pages, then the module is loaded and
  // the main window made; the tray comes after them.
  for (const char* later : {"[IPC] ", "[Setup] Main window created", "System tray created", kReady}) {
    SCOPED_TRACE(later);
    const auto at = log.find(later);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(hotkeys, at) << log;
  }
  AppProcess::stop(pid);
}

TEST(AppProcess, WithoutItsWindowsModuleItStopsAfterTheHotkeysNamingTheModule) {
  test_support::TempDir home;
  const auto alone = home.path() / "alone";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(TW_TINDLEWICK_PATH, alone / "tindlewick");
  AppProcess app(home, alone / "tindlewick");
  const pid_t pid = app.start({"--silent"}, "app.log");
  EXPECT_EQ(AppProcess::wait_exit(pid, 30s), 1) << app.log("app.log");
  const std::string log = app.log("app.log");
  EXPECT_NE(log.find("[Setup] Hotkeys registered"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to setup app: "), std::string::npos) << log;
  EXPECT_NE(log.find("Cannot load the windows module " + (alone / "tindlewick-webkit.so").string()),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(kReady), std::string::npos) << log;
}

}  // namespace
}  // namespace tindlewick::shell
