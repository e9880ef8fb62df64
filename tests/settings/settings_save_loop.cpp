// Saves the settings over and over until it is killed: record(first),
// record(first + 1), ... Writes each generation to stdout, one per line,
// once its save has returned. Usage: settings_save_loop <data folder> <first>.

#include <spdlog/sinks/null_sink.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/logging.h"
#include "crash_records.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  using namespace tindlewick;
  if (argc != 3) {
    std::fprintf(stderr, "usage: settings_save_loop <data folder> <first generation>\n");
    return 2;
  }
  logging::install(logging::Filter::parse("off"), std::make_shared<spdlog::sinks::null_sink_mt>());
  const std::filesystem::path data_dir = argv[1];
  settings::SettingsEnvironment environment{[&] { return Result<std::filesystem::path>(data_dir); }};
  std::mutex mutex;
  settings::AppSettings record;
  settings::SettingsCell cell{mutex, record};

  for (auto generation = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));; ++generation) {
    {
      std::lock_guard lock(mutex);
      record = settings::crash_test::record(generation);
    }
    if (auto saved = settings::save_settings_to_disk(cell, environment); !saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().to_string().c_str());
      return 1;
    }
    std::printf("%u\n", generation);
    std::fflush(stdout);
  }
}
