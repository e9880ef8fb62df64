#include "tray/tray_icons.h"

#include <algorithm>
#include <cmath>

namespace tindlewick::tray {
namespace {

struct Color {
  double r, g, b;
};

constexpr Color kIndigo{99, 102, 241};
constexpr Color kWhite{255, 255, 255};
constexpr Color kRed{239, 68, 68};
constexpr Color kOrange{249, 115, 22};
constexpr Color kNearBlack{20, 20, 24};

// Coverage of a pixel by a shape whose signed distance (negative inside) at
// the pixel's centre is `d`: one pixel of smooth edge.
double coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

double circle(double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) - r; }

// A rounded rectangle (a capsule when the radius is half the width).
double rounded_box(double x, double y, double cx, double cy, double half_w, double half_h, double radius) {
  const double qx = std::abs(x - cx) - (half_w - radius);
  const double qy = std::abs(y - cy) - (half_h - radius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Premultiplied-free "over" of colour `c` at `alpha` onto the pixel.
void paint(double& r, double& g, double& b, double& a, Color c, double alpha) {
  if (alpha <= 0) return;
  const double out_a = alpha + a * (1 - alpha);
  r = (c.r * alpha + r * a * (1 - alpha)) / out_a;
  g = (c.g * alpha + g * a * (1 - alpha)) / out_a;
  b = (c.b * alpha + b * a * (1 - alpha)) / out_a;
  a = out_a;
}

}  // namespace

std::vector<std::uint8_t> draw_tray_icon(TrayIcon icon) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kIconSize) * kIconSize * 4);
  for (int py = 0; py < kIconSize; ++py) {
    for (int px = 0; px < kIconSize; ++px) {
      const double x = px + 0.5, y = py + 0.5;
      double r = 0, g = 0, b = 0, a = 0;
      // The logo: a disc with a microphone (capsule head, cradle, stem, foot).
      paint(r, g, b, a, kIndigo, coverage(circle(x, y, 256, 256, 240)));
      const double head = rounded_box(x, y, 256, 200, 60, 110, 60);
      const double cradle_ring = std::abs(circle(x, y, 256, 230, 105)) - 12;
      const double cradle = y > 230 ? cradle_ring : 1e9;
      const double stem = rounded_box(x, y, 256, 370, 12, 36, 6);
      const double foot = rounded_box(x, y, 256, 410, 70, 12, 12);
      const double mic = std::min({head, cradle, stem, foot});
      paint(r, g, b, a, kWhite, coverage(mic));
      if (icon != TrayIcon::Idle) {
        const Color fill = icon == TrayIcon::Recording ? kRed : kOrange;
        const Color ring = icon == TrayIcon::Recording ? kWhite : kNearBlack;
        paint(r, g, b, a, ring, coverage(circle(x, y, 392, 392, 112)));
        paint(r, g, b, a, fill, coverage(circle(x, y, 392, 392, 92)));
      }
      auto* out = &image[(static_cast<std::size_t>(py) * kIconSize + px) * 4];
      out[0] = static_cast<std::uint8_t>(std::lround(r));
      out[1] = static_cast<std::uint8_t>(std::lround(g));
      out[2] = static_cast<std::uint8_t>(std::lround(b));
      out[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  }
  return image;
}

Rgba pixel_at(const std::vector<std::uint8_t>& image, int x, int y) {
  const auto* p = &image[(static_cast<std::size_t>(y) * kIconSize + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace tindlewick::tray
