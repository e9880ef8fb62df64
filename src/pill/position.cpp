#include "pill/position.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include "core/app_paths.h"
#include "core/json_read.h"
#include "core/logging.h"
#include "fs/atomic_file.h"
#include "fs/read_file.h"

namespace tindlewick::pill {
namespace {

TW_LOGGER("tindlewick_lib::pill");

}  // namespace

std::optional<PillPosition> parse_pill_position(std::string_view text) {
  auto document = json_read::parse_document(text);
  if (!document) return std::nullopt;
  static constexpr json_read::FieldSpec fields[] = {{"px"}, {"py"}};
  PillPosition position;
  const auto read = json_read::read_record(
      document->value, "PillPosition", fields,
      [&](std::size_t index, const nlohmann::json& value) -> std::optional<std::string> {
        auto number = json_read::read_i32(value);
        if (!number) return number.error();
        (index == 0 ? position.px : position.py) = *number;
        return std::nullopt;
      },
      document->duplicates);
  if (!read) return std::nullopt;
  return position;
}

std::string pill_position_json(PillPosition position) {
  return fmt::format(R"({{"px":{},"py":{}}})", position.px, position.py);
}

bool position_on_a_monitor(PillPosition position, std::span<const Monitor> monitors) {
  const double px = position.px, py = position.py;
  for (const auto& m : monitors) {
    const double scale = m.scale > 0 ? m.scale : 1;
    const double x = static_cast<double>(m.x), y = static_cast<double>(m.y);
    if (px + kPillWidth * scale > x && x + static_cast<double>(m.width) > px &&
        y + static_cast<double>(m.height) > py && py + kPillHeight * scale > y)
      return true;
  }
  return false;
}

PillPosition default_position(const Monitor& primary) {
  const double scale = primary.scale > 0 ? primary.scale : 1;
  const double x = static_cast<double>(primary.x) - 12.0 * scale;
  const double y =
      static_cast<double>(primary.y) + (static_cast<double>(primary.height) - kPillHeight * scale) * 0.5;
  return {static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y))};
}

std::optional<std::filesystem::path> position_file() {
  auto folder = app_data_dir();
  if (!folder) return std::nullopt;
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
