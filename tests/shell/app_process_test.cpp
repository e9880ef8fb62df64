// The real program on the test session's display: it starts and shows its
// window (or keeps it hidden with --silent) with the built front end in it,
// a second start hands its arguments to the running one and ends with 0, and
// a claim link reaches the claim handler once whether it comes at launch or
// by a second start.

#include "support/app_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/gtk/gtk_loop.h"
#include "support/temp_dir.h"

// GDK after our headers.
#include <gtk/gtk.h>

namespace tindlewick::shell {
namespace {

using namespace std::chrono_literals;

using test_support::AppProcess;

int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Visible top-level windows titled exactly "Tindlewick" of this process (the
// search also lists the pill, "Tindlewick Pill", so each title is read back).
bool window_visible(pid_t pid) {
  const std::string command = "for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                              " --name '^Tindlewick$' 2>/dev/null); do xdotool getwindowname $w; done";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return false;
  char buffer[256];
  bool found = false;
  while (std::fgets(buffer, sizeof buffer, out) != nullptr)
    if (std::string(buffer) == "Tindlewick\n") found = true;
  ::pclose(out);
  return found;
}

constexpr const char* kReady = "[Setup] Start-up done";

// The first line of a command's output, without its line break.
std::string output_of(const std::string& command) {
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "";
  char buffer[256] = {};
  const bool read = std::fgets(buffer, sizeof buffer, out) != nullptr;
  ::pclose(out);
  std::string line = read ? std::string(buffer) : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

TEST(AppProcess, ShowsTheBuiltFrontEndInTheMainWindow) {
  ASSERT_TRUE(test_support::gtk::init_gtk());
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  // The page came from our scheme and its bundle ran: it asked the bridge
  // whether the account is linked and subscribed to an event.
  ASSERT_TRUE(app.wait_for_log("app.log", "[Shell] main loaded tindlewick-app://app/index.html"))
      << app.log("app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", "[Bridge] main called get_user_token_status")) << app.log("app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", "[Bridge] main called plugin:event|listen")) << app.log("app.log");

  // Its style sheet painted the window in the dark background token
  // (hsl(222 47% 6%)).
  const std::string window = output_of("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                       " --name '^Tindlewick$' 2>/dev/null | head -n1");
  ASSERT_FALSE(window.empty());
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
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!window_visible(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(window_visible(pid));
  EXPECT_TRUE(std::filesystem::exists(home.path() / "data" / "com.tindlewick.app" / "system_caps_last"));
  // Every area's commands, as the program gathered them, agree with the table.
  const std::string log = app.log("app.log");
  EXPECT_NE(log.find("[IPC] 107 commands, 82 on the main loop, 25 on the runtime"), std::string::npos) << log;
  EXPECT_EQ(log.find("[IPC] Command table:"), std::string::npos) << log;
  // The set-up hook made the tray icon and the pill window.
  EXPECT_NE(log.find("System tray created"), std::string::npos) << log;
  EXPECT_NE(log.find("Pill window created"), std::string::npos) << log;
  AppProcess::stop(pid);
}

TEST(AppProcess, SilentKeepsTheWindowHidden) {
  test_support::TempDir home;
  AppProcess app(home, TW_TINDLEWICK_PATH);
  const pid_t pid = app.start({"--silent"}, "app.log");
  ASSERT_TRUE(app.wait_for_log("app.log", kReady)) << app.log("app.log");
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(window_visible(pid));
  AppProcess::stop(pid);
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
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!window_visible(first) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(window_visible(first));
  AppProcess::stop(first);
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
  std::this_thread::sleep_for(500ms);
  const std::string log = app.log("first.log");
  EXPECT_EQ(count(log, "[DeepLink] Cold start — found claim token"), 1) << log;
  EXPECT_EQ(count(log, "Claim link already handled"), 1) << log;
  EXPECT_EQ(count(log, "tok-123"), 0) << "a claim token in the log";
  AppProcess::stop(first);
}

}  // namespace
}  // namespace tindlewick::shell
