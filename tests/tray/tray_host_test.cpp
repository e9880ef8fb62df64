// The tray as an Ayatana AppIndicator on a real tray host: the session's
// status-notifier-watcher and gtk-sni-tray-standalone started here. The
// indicator registers with the watcher, its menu (read as a host reads it,
// through dbusmenu) has the items in order and activating them sets their
// actions going, a middle click on the icon shows the main window and a left
// click does nothing, and the icon and title follow recording and the update.
// A screenshot of the host with the menu open goes to build/test-artifacts.
// The images' folder goes with the host, and a new host removes the folders
// of runs that ended without removing theirs.
// Each case runs with the host made in process and through the tray module,
// as the program makes it.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "support/desktop/x11_desktop.h"
#include "support/fake_update_actions.h"
#include "support/fake_updater.h"
#include "support/file_contents.h"
#include "support/gtk/gtk_loop.h"
#include "support/manual_task_runner.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tray/sni_client.h"
#include "tray/tray.h"
#include "tray/tray_host_appindicator.h"
#include "tray/tray_host_module.h"
#include "tray/tray_icons.h"

// Xlib last: its macros (None, Status, Bool) clash with names above.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

extern char** environ;

namespace tindlewick::tray {
namespace {

using test_support::gtk::pump_for;
using test_support::gtk::pump_until;

// Runs a blocking D-Bus query on another thread while this thread serves the
// item on its main loop.
template <typename F>
auto off_loop(F query) {
  auto result = std::async(std::launch::async, std::move(query));
  pump_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
             std::chrono::seconds(15));
  return result.get();
}

// Empty when the PNG file decodes to exactly the image draw_tray_icon makes,
// else what differs.
std::string differs_from_drawn(const std::filesystem::path& file, TrayIcon icon) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (pixbuf == nullptr) {
    std::string message = error != nullptr ? error->message : "unreadable";
    g_clear_error(&error);
    return message;
  }
  std::string problem;
  if (gdk_pixbuf_get_width(pixbuf) != kIconSize || gdk_pixbuf_get_height(pixbuf) != kIconSize ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    problem = "not 512 x 512 8-bit RGBA";
  } else {
    const auto drawn = draw_tray_icon(icon);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < kIconSize && problem.empty(); ++y)
      for (int x = 0; x < kIconSize && problem.empty(); ++x) {
        const guint8* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 4;
        if (Rgba{p[0], p[1], p[2], p[3]} != pixel_at(drawn, x, y))
          problem = "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
      }
  }
  g_object_unref(pixbuf);
  return problem;
}

// The host's own window on screen: (x, y, width, height).
std::optional<std::array<int, 4>> host_window() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return std::nullopt;
  std::optional<std::array<int, 4>> found;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 1024,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    auto* windows = reinterpret_cast<Window*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      if (XGetClassHint(dpy, windows[i], &hint) == 0) continue;
      if (hint.res_name != nullptr && std::string(hint.res_name) == "gtk-sni-tray-standalone") {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(dpy, windows[i], DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
        XWindowAttributes attributes;
        XGetWindowAttributes(dpy, windows[i], &attributes);
        found = std::array<int, 4>{x, y, attributes.width, attributes.height};
      }
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    XFree(data);
  }
  XCloseDisplay(dpy);
  return found;
}

// A click of `button` at (x, y), as a user would: the host opens the menu on
// a right click (3) and sends the middle click (2) to the item.
void click_at(int x, int y, unsigned button = 3) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) return;
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(dpy, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy, button, False, CurrentTime);
  XCloseDisplay(dpy);
}

// The parameter: through the tray module.
class TrayOnAHost : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!test_support::gtk::init_gtk()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
    const char* argv[] = {"gtk-sni-tray-standalone", "--top", "--end", nullptr};
    if (posix_spawnp(&host_pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      GTEST_SKIP() << "gtk-sni-tray-standalone is not installed (scripts/install-deps.sh --with-test-tools)";
    // The host is a separate program; on a loaded machine it takes seconds.
    ASSERT_TRUE(
        test_support::desktop::eventually([] { return host_window().has_value(); }, std::chrono::seconds(30)))
        << "the tray host did not come up";

    auto made = create_tray(TrayServices{
                                .state = *state_,
                                .updates = updates_,
                                .updater = updater_,
                                .tasks = tasks_,
                                .toggle_recording = [this]() -> Result<void> {
                                  ++toggles_;
                                  return {};
                                },
                                .show_main_window = [this] { ++main_shown_; },
                            },
                            GetParam() ? module_hosts_.factory() : make_appindicator_host_factory());
    ASSERT_TRUE(made) << made.error().to_string();
    tray_ = std::move(*made);
  }
  void TearDown() override {
    tray_.reset();
    pump_for(std::chrono::milliseconds(50));
    if (host_pid_ > 0) {
      kill(host_pid_, SIGTERM);
      waitpid(host_pid_, nullptr, 0);
    }
  }

  // Our item as the watcher lists it.
  std::optional<sni::ItemAddress> our_item() {
    std::optional<sni::ItemAddress> found;
    pump_until(
        [&] {
          for (const auto& registered : off_loop([] { return sni::registered_items(); })) {
            const auto address = off_loop([registered] { return sni::parse_item(registered); });
            const auto props = off_loop([address] { return sni::item(address); });
            if (props && props->id == "tindlewick-tray") found = address;
          }
          return found.has_value();
        },
        std::chrono::seconds(10));
    return found;
  }
  sni::Item props(const sni::ItemAddress& address) {
    return off_loop([address] { return sni::item(address); }).value_or(sni::Item{});
  }
  std::vector<std::string> labels(const sni::ItemAddress& address) {
    const auto path = props(address).menu_path;
    std::vector<std::string> out;
    for (const auto& entry : off_loop([=] { return sni::menu(address, path); })) out.push_back(entry.label);
    return out;
  }
  void choose(const sni::ItemAddress& address, const std::string& label) {
    const auto path = props(address).menu_path;
    for (const auto& entry : off_loop([=] { return sni::menu(address, path); }))
      if (entry.label == label) {
        ASSERT_TRUE(off_loop([=] { return sni::click(address, path, entry.id); }));
        pump_for(std::chrono::milliseconds(100));
        return;
      }
    FAIL() << "no menu entry " << label;
  }

  pid_t host_pid_ = -1;
  ModuleTrayHosts module_hosts_{TW_APPINDICATOR_MODULE};
  std::shared_ptr<state::AppState> state_ = state::AppState::create();
  test_support::FakeUpdateActions updates_;
  test_support::FakeUpdater updater_;
  test_support::ManualTaskRunner tasks_;
  std::unique_ptr<Tray> tray_;
  int toggles_ = 0;
  int main_shown_ = 0;
};

TEST_P(TrayOnAHost, RegistersWithTheWatcherAndItsMenuWorksThroughDbusmenu) {
  const auto address = our_item();
  ASSERT_TRUE(address) << "the indicator never registered with the watcher";
  const auto item = props(*address);
  EXPECT_EQ(item.title, "Tindlewick - Ctrl+Shift+Space to record");
  EXPECT_EQ(item.status, "Active");
  EXPECT_EQ(item.icon_name, "tindlewick-idle");
  // The files the host reads are the three images, pixel for pixel.
  const std::pair<const char*, TrayIcon> icons[] = {{"tindlewick-idle", TrayIcon::Idle},
                                                    {"tindlewick-recording", TrayIcon::Recording},
                                                    {"tindlewick-update", TrayIcon::UpdateReady}};
  for (const auto& [name, icon] : icons) {
    const auto file = std::filesystem::path(item.icon_theme_path) / (std::string(name) + ".png");
    EXPECT_TRUE(std::filesystem::exists(file)) << name;
    EXPECT_EQ(differs_from_drawn(file, icon), "") << name;
  }
  EXPECT_EQ(labels(*address),
            (std::vector<std::string>{"Show Tindlewick", "Start / Stop Recording", "Quit Tindlewick"}));

  choose(*address, "Show Tindlewick");
  EXPECT_EQ(main_shown_, 1);
  choose(*address, "Start / Stop Recording");
  choose(*address, "Quit Tindlewick");
  tasks_.run_all();
  EXPECT_EQ(toggles_, 1);
  EXPECT_EQ(updater_.checks(), std::vector<bool>{false});
  EXPECT_EQ(updates_.quits(), 1);
}

TEST_P(TrayOnAHost, IconAndTitleFollowRecordingAndTheWaitingUpdate) {
  const auto address = our_item();
  ASSERT_TRUE(address);
  state_->capturing = true;
  tray_->apply_indicator(true);
  EXPECT_TRUE(pump_until([&] { return props(*address).icon_name == "tindlewick-recording"; }));
  EXPECT_EQ(props(*address).title, "Tindlewick — recording…");

  updates_.set_ready("9.9.9");
  tray_->set_update_indicator();
  EXPECT_TRUE(pump_until([&] { return labels(*address).size() == 4; }));
  EXPECT_EQ(labels(*address).front(), "Restart to update (v9.9.9)");
  EXPECT_EQ(props(*address).icon_name, "tindlewick-recording");

  state_->capturing = false;
  tray_->apply_indicator(false);
  EXPECT_TRUE(pump_until([&] { return props(*address).icon_name == "tindlewick-update"; }));
  EXPECT_EQ(props(*address).title, "Tindlewick — v9.9.9 downloaded. Restart to update.");

  choose(*address, "Restart to update (v9.9.9)");
  tasks_.run_all();
  EXPECT_EQ(updates_.restarts(), 1);

  // The host shows the icon; a click on it opens the menu for a person to see.
  pump_for(std::chrono::milliseconds(500));
  const auto host = host_window();
  ASSERT_TRUE(host);
  const auto [x, y, w, h] = *host;
  // The bar is aligned to its end: our (only) icon is the last square.
  click_at(x + w - h / 2, y + h / 2);
  pump_for(std::chrono::milliseconds(800));
  EXPECT_NE(test_support::gtk::save_screenshot("tray-menu"), std::filesystem::path{});
  test_support::desktop::press_key("Escape", true);
  test_support::desktop::press_key("Escape", false);
}

// What a click on the icon does: the indicator takes no primary (left)
// click, so the host's Activate is refused and shows nothing; the middle
// click (SecondaryActivate) shows the main window, as the menu's first item
// does. The host opens the menu itself on a right click (the screenshot
// above).
TEST_P(TrayOnAHost, ALeftClickIsRefusedAndAMiddleClickShowsTheMainWindow) {
  const auto address = our_item();
  ASSERT_TRUE(address);
  EXPECT_FALSE(off_loop([a = *address] { return sni::activate(a, "Activate", 10, 10); }));
  EXPECT_EQ(main_shown_, 0);
  ASSERT_TRUE(off_loop([a = *address] { return sni::activate(a, "SecondaryActivate", 10, 10); }));
  EXPECT_TRUE(pump_until([&] { return main_shown_ == 1; }));

  // A middle click on the icon the host shows, once the host draws it.
  const auto host = host_window();
  ASSERT_TRUE(host);
  const auto [x, y, w, h] = *host;
  for (int attempt = 0; attempt < 20 && main_shown_ < 2; ++attempt) {
    click_at(x + w - h / 2, y + h / 2, 2);
    pump_until([&] { return main_shown_ >= 2; }, std::chrono::seconds(1));
  }
  EXPECT_GE(main_shown_, 2);
  EXPECT_EQ(toggles_, 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayOnAHost, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Module" : "InProcess"; });

// The image folder of each host is removed with the host or before it, at
// the process's end; and a new host removes the folders that runs killed
// outright left behind, never one of a run still going, nor what a link
// points to.
TEST(AppIndicatorHost, ItsImageFolderGoesWithItAndFoldersOfEndedRunsGoAtTheNextStart) {
  if (!test_support::gtk::init_gtk()) GTEST_SKIP() << "no X display: run through scripts/test-session.sh";
  test_support::TempDir runtime;
  test_support::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path().c_str());
  // A process that is gone (a child reaped before the host is made).
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const auto folder = [&](const std::string& name) {
    std::filesystem::create_directories(runtime.path() / name);
    test_support::write_plain(runtime.path() / name / "tindlewick-idle.png", "png");
    return runtime.path() / name;
  };
  const std::filesystem::path ended[] = {
      folder("tindlewick-tray-" + std::to_string(gone) + "-Ab12Cd"),
      // Named by a build that left out the process id.
      folder("tindlewick-tray-QxVVxS"),
  };
  const std::filesystem::path running = folder("tindlewick-tray-" + std::to_string(::getppid()) + "-Ef34Gh");
  const auto elsewhere = folder("elsewhere");
  std::filesystem::create_directory_symlink(
      elsewhere, runtime.path() / ("tindlewick-tray-" + std::to_string(gone) + "-Ij56Kl"));

  auto host = make_appindicator_host_factory()(TrayLook{}, {}, [](std::string_view) {});
  ASSERT_TRUE(host) << host.error().to_string();
  for (const auto& left : ended) EXPECT_FALSE(std::filesystem::exists(left)) << left;
  EXPECT_TRUE(std::filesystem::exists(running / "tindlewick-idle.png"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "tindlewick-idle.png"));
  std::vector<std::filesystem::path> own;
  for (const auto& entry : std::filesystem::directory_iterator(runtime.path()))
    if (entry.path().filename().string().starts_with("tindlewick-tray-" + std::to_string(::getpid()) + "-"))
      own.push_back(entry.path());
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(own.front() / "tindlewick-idle.png"));

  (*host)->remove_files();
  EXPECT_FALSE(std::filesystem::exists(own.front()));
  (*host)->remove_files();
  host->reset();
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(running));
}

// Without its module the program makes no tray: the factory fails naming the
// module, and stays failed.
TEST(ModuleTrayHosts, WithoutItsModuleNoHostIsMadeAndTheErrorNamesIt) {
  const std::filesystem::path missing = "/nonexistent/tindlewick-tray.so";
  ModuleTrayHosts hosts(missing);
  const auto make = hosts.factory();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto host = make(TrayLook{}, {}, [](std::string_view) {});
    ASSERT_FALSE(host.has_value());
    EXPECT_NE(host.error().message().find("Cannot load the tray module " + missing.string()),
              std::string::npos)
        << host.error().to_string();
  }
  EXPECT_FALSE(hosts.load().has_value());
}

}  // namespace
}  // namespace tindlewick::tray
