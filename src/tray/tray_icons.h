#pragma once
// The tray's three images, drawn by our own code: 512 × 512 pixels of 8-bit
// RGBA, rows top to bottom, no padding (1,048,576 bytes). The logo is a
// microphone on an indigo disc on a transparent background; the recording
// image adds a red badge with a white ring in the lower-right quarter, the
// update image an orange badge with a near-black ring. Pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "tray/tray_look.h"

namespace tindlewick::tray {

inline constexpr int kIconSize = 512;

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

std::vector<std::uint8_t> draw_tray_icon(TrayIcon icon);

// The same image as a PNG file, encoded once when the program is built (the
// tray host writes these bytes as they are: drawing and compressing the three
// images took a noticeable part of the start-up). Static storage; any thread.
std::span<const std::uint8_t> tray_icon_png(TrayIcon icon);

// The pixel at (x, y) of an image drawn by draw_tray_icon.
Rgba pixel_at(const std::vector<std::uint8_t>& image, int x, int y);

}  // namespace tindlewick::tray
