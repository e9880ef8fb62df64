// What a settings save costs now that it syncs the file and the folder, next
// to the writing alone and the start-up reading, for the defaults and for a
// full record (100 custom modes with 2,000-byte prompts, 100 dictionary
// rules and vocabulary words).

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/logging.h"
#include "settings/settings_json.h"
#include "settings/settings_store.h"

namespace tindlewick::settings {
namespace {

// Times three operations on the same two records: a full save to disk, producing the JSON text
// alone, and parsing that text. The benchmark argument picks the record through record_for(), 0
// for the defaults and 1 for the full one built here. Comparing the save with the text-only case
// shows what the disk work adds. Saves go to a temporary folder that lasts as long as one
// benchmark run.
AppSettings full_record() {
  AppSettings s;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    s.custom_modes.push_back({"custom-mode-" + n, "Mode " + n, std::string(2000, 'p')});
    s.replacements.push_back({"spoken phrase " + n, "replacement text " + n});
    s.vocabulary.push_back("Vocabulary" + n);
    // Uses the same string as the custom mode pushed above, so each hotkey entry matches a mode in
    // the record.
    s.mode_hotkeys["custom-mode-" + n] = "Ctrl+Alt+" + n;
  }
  return s;
}

AppSettings record_for(int which) { return which == 0 ? AppSettings{} : full_record(); }

struct Folder {
  Folder() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tindlewick-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

void BM_SaveSettings(benchmark::State& state) {
  // Logging is switched off so that log output does not weigh on the timed saves.
  logging::install(logging::Filter::parse("off"), std::make_shared<spdlog::sinks::null_sink_mt>());
  Folder folder;
  std::mutex mutex;
  AppSettings settings = record_for(static_cast<int>(state.range(0)));
  SettingsCell cell{mutex, settings};
  SettingsEnvironment environment{[&] { return Result<std::filesystem::path>(folder.path); }};
  for (auto _ : state) {
    if (!save_settings_to_disk(cell, environment)) state.SkipWithError("save failed");
  }
  // The text is produced once more after the loop, only for its length, so this is not timed.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(write_settings_json(settings).value().size()));
}
// The argument's name makes the two rows read full:0 and full:1.
BENCHMARK(BM_SaveSettings)->Arg(0)->Arg(1)->ArgNames({"full"})->Unit(benchmark::kMicrosecond);

void BM_WriteSettingsText(benchmark::State& state) {
  const AppSettings settings = record_for(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps the compiler from dropping a result nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(write_settings_json(settings));
}
BENCHMARK(BM_WriteSettingsText)->Arg(0)->Arg(1)->ArgNames({"full"})->Unit(benchmark::kMicrosecond);

void BM_ReadSettingsText(benchmark::State& state) {
  // Built before the loop, so only the parsing is timed.
  const std::string text = write_settings_json(record_for(static_cast<int>(state.range(0)))).value();
  for (auto _ : state) benchmark::DoNotOptimize(read_settings_text(text));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadSettingsText)->Arg(0)->Arg(1)->ArgNames({"full"})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tindlewick::settings

BENCHMARK_MAIN();
