/*
 * Drives GTK from the test's thread and reads the screen back through GDK. `init_gtk` must have
 * returned true before the other functions are used, because they rely on the default display or
 * its root window. The three measuring functions share one pixel walk and differ only in what they
 * gather from each pixel.
 */
#include "support/gtk/gtk_loop.h"

#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <thread>

namespace tindlewick::test_support::gtk {

bool init_gtk() {
  // Initialised on the first call only; later calls return the same answer, even if DISPLAY has
  // changed since.
  static const bool ready = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') return false;
    // Has to come before gtk_init_check, which opens the display with the backends allowed at that
    // moment.
    gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

void pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // The body runs before the deadline is tested, so even a duration of zero drains the pending
  // work once.
  do {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // The short sleep keeps the wait from spinning a core between events.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < deadline);
}

void handle_sent_events() {
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

std::filesystem::path save_screenshot(const std::string& name) {
  const char* data = std::getenv("TW_TEST_DATA");
  // With TW_TEST_DATA set to "build/data" the folder is "build/test-artifacts"; unset or empty, it
  // is "./test-artifacts".
  const std::filesystem::path folder =
      (data != nullptr && data[0] != '\0' ? std::filesystem::path(data).parent_path()
                                          : std::filesystem::path(".")) /
      "test-artifacts";
  // A failure to create the folder is not reported here; it shows up as a failed save and an empty
  // path.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (shot == nullptr) return {};
  const auto file = folder / (name + ".png");
  const bool saved = gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(shot);
  return saved ? file : std::filesystem::path{};
}

namespace {

// Calls `visit` with each pixel's red, green and blue of a rectangle of the
// screen; false when the rectangle cannot be read.
template <typename Visit>
bool visit_screen_area(int x, int y, int width, int height, Visit visit) {
  // Refusing empty rectangles also keeps `mean_luminance` from dividing by zero.
  if (width <= 0 || height <= 0) return false;
  GdkPixbuf* area = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  if (area == nullptr) return false;
  const int channels = gdk_pixbuf_get_n_channels(area);
  // Rows can be padded, so the step between them is the stride, not width times channels: with
  // stride 32 and 3 channels, row 2, column 5 starts at byte 64 + 15 = 79.
  const int stride = gdk_pixbuf_get_rowstride(area);
  const guchar* pixels = gdk_pixbuf_read_pixels(area);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) visit(pixels + row * stride + column * channels);
  // The pixel memory goes with this reference, so a visitor must copy what it wants to keep.
  g_object_unref(area);
  return true;
}

}  // namespace

std::optional<double> mean_luminance(int x, int y, int width, int height) {
  double sum = 0;
  if (!visit_screen_area(x, y, width, height, [&](const guchar* p) {
        // The weights add up to 1, so white gives 1 and pure red 0.2126.
        sum += (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
      }))
    return std::nullopt;
  return sum / (static_cast<double>(width) * height);
}

std::optional<std::vector<unsigned char>> screen_pixels(int x, int y, int width, int height) {
  std::vector<unsigned char> pixels;
  // Three bytes are taken even when the image has an alpha channel, so a 2 by 2 area gives 12.
  if (!visit_screen_area(x, y, width, height,
                         [&](const guchar* p) { pixels.insert(pixels.end(), p, p + 3); }))
    return std::nullopt;
  return pixels;
}

std::optional<int> brightest_channel(int x, int y, int width, int height) {
  int most = 0;
  if (!visit_screen_area(x, y, width, height, [&](const guchar* p) {
        // The unary plus turns each byte into an int, so the list has one type for std::max.
        most = std::max({most, +p[0], +p[1], +p[2]});
      }))
    return std::nullopt;
  return most;
}

}  // namespace tindlewick::test_support::gtk
