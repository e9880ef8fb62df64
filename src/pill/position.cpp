/*
 * Keeps the pill's position across runs as a small JSON file and does the geometry that decides
 * whether a position is still usable. Reading goes from file to text to parser, and a failure at
 * either step ends as an empty optional, so callers need one fallback. The geometry works on plain
 * values and touches no window or disk.
 */
#include "pill/position.h"

#include <cerrno>
#include <cmath>
#include <system_error>

#include "core/app_paths.h"
#include "core/json_fields.h"
#include "core/logging.h"
#include "fs/atomic_file.h"
#include "fs/read_file.h"

namespace tindlewick::pill {
namespace {

TW_LOGGER("tindlewick_lib::pill");

// Parsing and writing share this table, so the two forms cannot drift apart.
constexpr auto kFields = json_fields::record("PillPosition", json_fields::field("px", &PillPosition::px),
                                             json_fields::field("py", &PillPosition::py));

}  // namespace

std::optional<PillPosition> parse_pill_position(std::string_view text) {
  auto position = json_fields::read_text(text, kFields);
  if (!position) return std::nullopt;
  return *position;
}

std::string pill_position_json(PillPosition position) { return json_fields::write(position, kFields).dump(); }

bool position_on_a_monitor(PillPosition position, std::span<const Monitor> monitors) {
  // Doubles hold 32-bit integers exactly, and adding the size to a position near the integer limit
  // cannot overflow.
  const double px = position.px, py = position.py;
  for (const auto& m : monitors) {
    const double scale = m.scale > 0 ? m.scale : 1;
    const double x = static_cast<double>(m.x), y = static_cast<double>(m.y);
    // Strict comparisons: touching edges do not count. With a monitor at x 0 and scale 1, px -300
    // is off it and -299 is on it by one pixel.
    if (px + kPillWidth * scale > x && x + static_cast<double>(m.width) > px &&
        y + static_cast<double>(m.height) > py && py + kPillHeight * scale > y)
      return true;
  }
  return false;
}

PillPosition default_position(const Monitor& primary) {
  const double scale = primary.scale > 0 ? primary.scale : 1;
  const double x = static_cast<double>(primary.x) - 12.0 * scale;
  // A 1920 × 1080 monitor at the origin with scale 2 gives x = -24 and y = (1080 - 160) / 2 = 460.
  const double y =
      static_cast<double>(primary.y) + (static_cast<double>(primary.height) - kPillHeight * scale) * 0.5;
  return {static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y))};
}

std::optional<std::filesystem::path> position_file() {
  auto folder = app_data_dir();
  if (!folder) return std::nullopt;
  // With an error code the call reports failure instead of throwing; a folder that already exists
  // is no error.
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::nullopt;
  return *folder / "pill-position.json";
}

std::optional<PillPosition> load_position(const std::filesystem::path& file) {
  auto text = fs::read_file(file);
  if (!text) {
    if (text.error().os_error() != ENOENT)
      log().warn("[Pill] Ignoring damaged pill-position.json ({}); using the default position",
                 text.error().to_string());
    return std::nullopt;
  }
  auto position = parse_pill_position(*text);
  if (!position)
    log().warn("[Pill] Ignoring damaged pill-position.json ({}); using the default position",
               "not a position");
  return position;
}

void save_position(const std::filesystem::path& file, PillPosition position) {
  if (auto written = fs::write_file_atomically(file, pill_position_json(position)); !written)
    log().debug("[Pill] Could not save the pill position: {}", written.error().error.to_string());
}

}  // namespace tindlewick::pill
