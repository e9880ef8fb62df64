#pragma once
// Where the pill sits: the saved position file "pill-position.json", the test
// whether a position still shows the pill on some monitor, and the default
// position against the primary monitor's left edge.
//
// Positions are the window's outer top-left corner in physical pixels of the
// whole desktop. The pure functions may be called from any thread; the file
// functions touch the disk and belong on a worker (or the start-up path).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tindlewick::pill {

// The pill window's size in logical pixels.
inline constexpr int kPillWidth = 300;
inline constexpr int kPillHeight = 80;

struct PillPosition {
  std::int32_t px = 0;
  std::int32_t py = 0;
  bool operator==(const PillPosition&) const = default;
};

// One monitor: origin and size in physical pixels, and its scale factor
// (physical pixels per logical pixel).
struct Monitor {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double scale = 1;
};

// {"px":X,"py":Y} or [X, Y], with 32-bit integers; unknown keys of the
// object are ignored. A missing or repeated key, a number that is not a
// 32-bit integer, or any other text gives nothing.
std::optional<PillPosition> parse_pill_position(std::string_view text);

// The compact form the file holds: {"px":-24,"py":512}.
std::string pill_position_json(PillPosition position);

// True when the pill's rectangle at `position` (its logical size at each
// monitor's own scale) overlaps at least one of `monitors`; false for none.
bool position_on_a_monitor(PillPosition position, std::span<const Monitor> monitors);

// Against the left edge of `primary`, vertically centred on it: the window
// starts 12 logical pixels beyond the edge, so the visible body (which starts
// 30 in) sits 18 inside it.
PillPosition default_position(const Monitor& primary);

// "pill-position.json" in the application data folder, which is created when
// missing; nothing when the folder is unknown or cannot be made.
std::optional<std::filesystem::path> position_file();

// The saved position, if the file holds one. A missing file gives nothing
// quietly; a file that cannot be read or parsed gives nothing and logs
// "[Pill] Ignoring damaged pill-position.json ({}); using the default position".
std::optional<PillPosition> load_position(const std::filesystem::path& file);

// Replaces the file atomically; a failure is logged at debug and otherwise
// ignored.
void save_position(const std::filesystem::path& file, PillPosition position);

}  // namespace tindlewick::pill
