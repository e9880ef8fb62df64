#pragma once
// The application's icon: the logo of the pages (frontend/src/shared/assets/
// logo.png), scaled when the program is built (app_icon_tool). PNG files of
// the icon theme's sizes, which the desktop entries find by the icon name once
// they are installed in the hicolor theme (desktop_entry.h), and raw images
// for the windows' default icon, which the window manager, the task switcher
// and the panels show. Static storage; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tindlewick::web_host {

// The name of the desktop entries' Icon key and of the installed files.
inline constexpr std::string_view kIconName = "tindlewick";

// The hicolor sizes installed, in pixels.
inline constexpr std::array<int, 9> kIconThemeSizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};
// The windows' default icons: 32 x 32 first, larger ones for task switchers.
inline constexpr std::array<int, 3> kWindowIconSizes = {32, 64, 128};

struct IconPng {
  int size;
  std::span<const std::uint8_t> png;
};

// One PNG file per entry of kIconThemeSizes, in that order.
std::span<const IconPng> app_icon_pngs();

// size x size pixels of 8-bit RGBA, rows top to bottom, no padding
// (32 x 32: 4,096 bytes).
struct IconPixels {
  int size;
  std::span<const std::uint8_t> rgba;
};

// One image per entry of kWindowIconSizes, in that order.
std::span<const IconPixels> window_icons();

}  // namespace tindlewick::web_host
