/*
 * Reads the one GPU setting straight from the settings file, without the running application's
 * settings. Every failure on the way, from a missing folder or file to damaged JSON, gives true; a
 * stored false is the one thing that gives false.
 */
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/app_paths.h"
#include "core/json_read.h"
#include "crash_reporter/crash_report.h"

namespace tindlewick::crash_reporter {

bool read_use_gpu_from(const std::filesystem::path& settings_file) {
  std::ifstream in(settings_file, std::ios::binary);
  if (!in) return true;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return true;
  const auto document = json_read::parse_document(text.str());
  if (!document || !document->value.is_object()) return true;
  const auto found = document->value.find("use_gpu");
  // A value of another type counts as unset: `get<bool>` would throw on 0 or "false".
  if (found == document->value.end() || !found->is_boolean()) return true;
  return found->get<bool>();
}

bool read_use_gpu_from_disk() {
  const auto folder = app_data_dir();
  if (!folder) return true;
  return read_use_gpu_from(*folder / "settings.json");
}

}  // namespace tindlewick::crash_reporter
