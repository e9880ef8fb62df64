// The settings file: the whole reading, the key-by-key recovery, and the
// store's load and save of a file with this text.
//
// Oracles:
// - An accepted text writes back, and the written text reads back equal and
//   writes again byte for byte the same.
// - A refused text's message ends with its position (" at line L column C").
// - Recovery from any JSON object succeeds, names each reset key once in
//   ascending byte order, and equals the independent reading of its rule:
//   every key of the record whose value reads on its own (set on the
//   defaults) is kept, every other one is reset. A text accepted whole
//   recovers to the same record with nothing reset.
// - Loading the file gives the whole reading, else the recovery, else the
//   defaults; a copy of the exact bytes is kept when the whole reading fails,
//   and only then; the file itself is untouched until the next save, which
//   writes what reads back as the loaded record.
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json_read.h"
#include "core/logging.h"
#include "driver.h"
#include "settings/settings_json.h"
#include "settings/settings_store.h"

namespace tindlewick::fuzz {
namespace {

using settings::AppSettings;
namespace stdfs = std::filesystem;

// The folder the store works in: on tmpfs where there is one, since the
// store syncs every save.
const stdfs::path& scratch_folder() {
  static const stdfs::path folder =
      (stdfs::exists("/dev/shm") ? stdfs::path("/dev/shm") : stdfs::temp_directory_path()) /
      ("tw-fuzz-settings-" + std::to_string(::getpid()));
  return folder;
}

std::string as_text(Bytes input) {
  return std::string(reinterpret_cast<const char*>(input.data()), input.size());
}

// A wall clock stopped at one instant, so that backup names are known.
class StoppedClock : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return {}; }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  }
  void sleep_for(std::chrono::nanoseconds) override {}
};

bool ends_with_position(const std::string& message) {
  const auto at = message.rfind(" at line ");
  if (at == std::string::npos) return false;
  unsigned long line = 0, column = 0;
  char rest = 0;
  return std::sscanf(message.c_str() + at, " at line %lu column %lu%c", &line, &column, &rest) == 2 &&
         line >= 1;
}

// The round trip of a record: written, read back equal, written again the same.
std::optional<std::string> round_trip_problem(const AppSettings& record) {
  const auto written = settings::write_settings_json(record);
  // A text field that is not valid UTF-8 cannot be written faithfully; only a
  // record read from a JSON document can hold one if the reader let it through.
  if (!written) return "an accepted record cannot be written: " + written.error();
  const auto reread = settings::read_settings_text(*written);
  if (!reread) return "the written text does not read back: " + reread.error() + "\n" + *written;
  if (!(*reread == record)) return "the written text reads back different:\n" + *written;
  const auto again = settings::write_settings_json(*reread);
  if (!again || *again != *written) return "writing the read-back record gives other bytes";
  return std::nullopt;
}

std::optional<std::string> check_recovery(const nlohmann::json& object,
                                          const std::expected<AppSettings, std::string>& whole) {
  const auto recovered = settings::recover_settings(object);
  if (!recovered) return "recovery of a JSON object failed: " + recovered.error();

  // The record's keys, from the defaults as written.
  const nlohmann::json defaults = settings::settings_to_json(AppSettings{});
  std::vector<std::string> expected_reset;
  nlohmann::json expected_object = defaults;
  for (const auto& [key, value] : object.items()) {
    if (!defaults.contains(key)) continue;
    nlohmann::json alone = defaults;
    alone[key] = value;
    if (settings::read_settings(alone)) {
      expected_object[key] = value;
    } else {
      expected_reset.push_back(key);
    }
  }
  std::sort(expected_reset.begin(), expected_reset.end());
  if (recovered->reset != expected_reset)
    return "recovery reset other keys than those unreadable on their own";
  const auto expected = settings::read_settings(expected_object);
  if (!expected) return "the keys readable on their own do not read together: " + expected.error();
  if (!(recovered->settings == *expected))
    return "recovery kept other values than those readable on their own";
  if (whole && (!recovered->reset.empty() || !(recovered->settings == *whole)))
    return "a text accepted whole recovers to another record";
  if (auto problem = round_trip_problem(recovered->settings)) return "recovered record: " + *problem;
  return std::nullopt;
}

std::optional<std::string> read_bytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads a settings file holding `text` from a fresh folder and saves it again.
std::optional<std::string> check_store(const std::string& text, const AppSettings& expected, bool whole_ok,
                                       const stdfs::path& folder) {
  std::error_code ec;
  stdfs::remove_all(folder, ec);
  stdfs::create_directories(folder);
  const stdfs::path file = folder / "settings.json";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  StoppedClock clock;
  settings::SettingsEnvironment environment;
  environment.data_dir = [folder]() -> Result<stdfs::path> { return folder; };
  environment.clock = &clock;

  std::mutex mutex;
  AppSettings loaded;
  settings::load_settings_from_disk({mutex, loaded}, environment);
  if (!(loaded == expected)) return "the store loaded another record than the reading gives";
  if (read_bytes(file) != text) return "loading changed the settings file";
  const auto backup = settings::settings_backup_path(file, clock.wall_now());
  const auto kept = read_bytes(backup);
  if (whole_ok && kept) return "a copy was kept of a file that reads whole";
  if (!whole_ok && kept != text) return "no exact copy was kept of a file that does not read whole";

  const auto saved = settings::save_settings_to_disk({mutex, loaded}, environment);
  if (!saved) return "saving the loaded record failed: " + saved.error().to_string();
  const auto reread = settings::read_settings_text(read_bytes(file).value_or(""));
  if (!reread || !(*reread == loaded)) return "the saved file does not read back as the loaded record";
  return std::nullopt;
}

Verdict run(Bytes input, const stdfs::path& folder) {
  const std::string text = as_text(input);
  const auto whole = settings::read_settings_text(text);
  if (whole) {
    if (auto problem = round_trip_problem(*whole)) return Verdict::fail(*problem);
  } else if (!ends_with_position(whole.error())) {
    return Verdict::fail("a refusal does not say where: " + whole.error());
  }

  // What a load must end with: the whole reading, else the recovery from a
  // JSON object, else the defaults.
  AppSettings from_file;
  if (whole) from_file = *whole;
  const auto document = json_read::parse_document(text);
  if (document && document->value.is_object()) {
    if (auto problem = check_recovery(document->value, whole)) return Verdict::fail(*problem);
    if (!whole) from_file = settings::recover_settings(document->value)->settings;
  }
  if (auto problem = check_store(text, from_file, whole.has_value(), folder)) return Verdict::fail(*problem);
  return Verdict::pass();
}

}  // namespace

Harness make_harness() {
  logging::install(logging::Filter::parse("off"), std::make_shared<spdlog::sinks::null_sink_mt>());
  std::atexit([] {
    std::error_code ec;
    stdfs::remove_all(scratch_folder(), ec);
  });
  Harness h;
  h.name = "settings";
  h.run = [](Bytes input) { return run(input, scratch_folder()); };
  const nlohmann::ordered_json defaults = settings::settings_to_json(AppSettings{});
  for (const auto& [key, value] : defaults.items()) h.dictionary.push_back('"' + key + '"');
  h.dictionary.insert(h.dictionary.end(), {"{",
                                           "}",
                                           "[",
                                           "]",
                                           ":",
                                           ",",
                                           "null",
                                           "true",
                                           "false",
                                           "\"\"",
                                           "{}",
                                           "[]",
                                           "\"TinyEn\"",
                                           "\"LargeV3Turbo\"",
                                           "{\"Base\":null}",
                                           "\"Whisper\"",
                                           "\"Parakeet\"",
                                           "\"TdtV3Int8\"",
                                           "\"from\"",
                                           "\"to\"",
                                           "\"id\"",
                                           "\"name\"",
                                           "\"system_prompt\"",
                                           "\"exe\"",
                                           "\"method\"",
                                           "\"\\u0000\"",
                                           "\\ud83d\\ude00",
                                           "\\ud800",
                                           "\xEF\xBB\xBF",
                                           "\xff",
                                           "\xc3\xa9",
                                           "\r\n",
                                           "\t",
                                           "4294967295",
                                           "-1",
                                           "1.0",
                                           "1e2"});
  h.max_input_bytes = 4096;
  return h;
}

}  // namespace tindlewick::fuzz
