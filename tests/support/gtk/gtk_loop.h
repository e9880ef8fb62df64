#pragma once
// The GTK main loop on the test's own thread: tests that build GTK windows
// or an AppIndicator initialise GTK once and pump the default main context
// while they wait, as the shell's main loop would run.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tindlewick::test_support::gtk {

// gtk_init on the X11 backend; false without a display.
bool init_gtk();

// Runs pending main-loop work for `duration`.
void pump_for(std::chrono::milliseconds duration);

// Handles every event the X server sent this process before the call: a
// round trip to the server brings them all in, then the main loop runs until
// nothing is pending. A press or a key posted (and synced) before it has
// then been seen by this process's windows.
void handle_sent_events();

// Runs main-loop work until `condition` holds or `timeout` passes; returns
// whether it held.
template <typename Condition>
bool pump_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pump_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Saves the whole screen as `name`.png in build/test-artifacts (beside the
// tests' data folder) and returns the file; empty when it could not.
std::filesystem::path save_screenshot(const std::string& name);

// The mean relative luminance (0 black to 1 white, sRGB weights) of a
// rectangle of the screen, for checks that a control is drawn in the
// theme's colours; nothing when the rectangle cannot be read.
std::optional<double> mean_luminance(int x, int y, int width, int height);

// The pixels of a rectangle of the screen (red, green, blue, row by row),
// for checks that it changes or stands still; nothing when the rectangle
// cannot be read.
std::optional<std::vector<unsigned char>> screen_pixels(int x, int y, int width, int height);

// The largest colour channel (0 to 255) of any pixel of a rectangle of the
// screen, for checks that nothing is drawn there; nothing when the rectangle
// cannot be read.
std::optional<int> brightest_channel(int x, int y, int width, int height);

}  // namespace tindlewick::test_support::gtk
