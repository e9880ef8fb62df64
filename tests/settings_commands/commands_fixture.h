#pragma once
// Every settings command bound to fakes and a temporary data folder: the
// real settings file code saves into the folder, so a save can be made to
// fail the way it fails for users (a directory where settings.json belongs),
// which works even when the tests run as root.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ipc/command.h"
#include "settings/settings_store.h"
#include "settings_commands/command_services.h"
#include "settings_commands/command_table.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/fake_global_shortcuts.h"
#include "support/fake_updater.h"
#include "support/page_answer.h"
#include "support/recording_step_reporter.h"
#include "support/temp_dir.h"

namespace tindlewick::settings_commands::testing_support {

using nlohmann::json;
using test_support::PageAnswer;

// Engine controls that count what they were asked to do.
class FakeEngineControls final : public EngineControls {
 public:
  void invalidate_whisper_engine() override {
    ++generation;
    ++whisper_invalidations;
    cached_gpu_info.reset();
  }
  void invalidate_parakeet_engine() override {
    ++generation;
    ++parakeet_invalidations;
  }
  std::optional<GpuInfo> cached_whisper_gpu_info() override { return cached_gpu_info; }
  std::optional<std::string> whisper_backend_without_engine() override { return backend_without_engine; }
  bool parakeet_model_downloaded() override { return parakeet_downloaded; }
  void preload_parakeet_engine() override { ++parakeet_preloads; }
  std::optional<WhisperModelType> pick_multilingual_replacement(WhisperModelType model) override {
    picked_for.push_back(model);
    return replacement;
  }
  Result<void> set_whisper_model(WhisperModelType model) override {
    switched_to.push_back(model);
    if (switch_error) return std::unexpected(*switch_error);
    if (on_switch) on_switch(model);
    return {};
  }

  std::uint64_t generation = 0;
  int whisper_invalidations = 0;
  int parakeet_invalidations = 0;
  int parakeet_preloads = 0;
  bool parakeet_downloaded = false;
  std::optional<GpuInfo> cached_gpu_info;
  std::optional<std::string> backend_without_engine;
  std::optional<WhisperModelType> replacement;
  std::optional<TindlewickError> switch_error;
  std::function<void(WhisperModelType)> on_switch;
  std::vector<WhisperModelType> picked_for;
  std::vector<WhisperModelType> switched_to;
};

// Events as they were emitted, each with what settings.json held at that
// moment, so a test can tell that an event came after its save.
struct EmittedEvent {
  std::string name;
  json payload;
  std::optional<json> file_at_emit;
};

class FileWatchingSink final : public EventSink {
 public:
  explicit FileWatchingSink(std::filesystem::path file) : file_(std::move(file)) {}
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    std::optional<json> on_disk;
    std::ifstream in(file_);
    if (in) on_disk = json::parse(in, nullptr, /*allow_exceptions=*/false);
    events.push_back({std::string(name), json(payload), on_disk});
  }
  std::vector<EmittedEvent> events;

 private:
  std::filesystem::path file_;
};

class CommandsTest : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  test_support::FakeClock clock;
  state::AppState state;
  // Shorthands for the fields the commands use.
  std::mutex& settings_mutex = state.app_settings.mutex;
  settings::AppSettings& settings = state.app_settings.value;
  std::atomic<bool>& voice_enabled = state.voice_enabled;
  std::optional<std::string>& hotkey_failure = state.hotkey_failure.value;
  std::map<std::uint32_t, std::string>& mode_shortcuts = state.mode_shortcuts.value;
  settings::SettingsEnvironment environment{[this]() -> Result<std::filesystem::path> { return dir.path(); },
                                            &clock};
  FileWatchingSink events{dir / "settings.json"};
  FakeEngineControls engines;
  test_support::FakeUpdater updater;
  test_support::FakeGlobalShortcuts shortcuts;
  test_support::RecordingStepReporter telemetry;
  SettingsCommandServices services{
      .state = state,
      .save_settings =
          [this] {
            return settings::save_settings_to_disk(settings::SettingsCell{settings_mutex, settings},
                                                   environment);
          },
      .events = events,
      .engines = engines,
      .updater = updater,
      .shortcuts = shortcuts,
      .steps = {telemetry, clock, 0x1f2e, state},
      .hotkey_changed = [this] { ++hotkey_changes; },
  };
  int hotkey_changes = 0;
  std::vector<ipc::Command> commands = settings_commands(services);

  CommandsTest() { state.machine_id.set("machine-1"); }

  // Calls a command by name with a JSON argument object, as the web side
  // does, and answers what the page receives.
  PageAnswer call(std::string_view name, json args = json::object()) {
    const ipc::Command* command = ipc::find_command(commands, name);
    if (command == nullptr) {
      ADD_FAILURE() << "no command " << name;
      return std::unexpected("no such command");
    }
    return test_support::page_answer(command->invoke(args));
  }

  // Makes every following save fail: a folder stands where the file goes.
  void break_saves() {
    std::filesystem::remove(dir / "settings.json");
    std::filesystem::create_directory(dir / "settings.json");
  }
  void mend_saves() { std::filesystem::remove_all(dir / "settings.json"); }

  // The saved file, or nothing when there is none.
  std::optional<json> saved() const {
    std::ifstream in(dir / "settings.json");
    if (!in) return std::nullopt;
    return json::parse(in);
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : events.events) names.push_back(e.name);
    return names;
  }

  // A mode hotkey bound directly, as start-up registration leaves it.
  void bind_mode(const std::string& mode_id, const std::string& text) {
    settings.mode_hotkeys[mode_id] = text;
    auto combination = hotkeys::parse_hotkey(text);
    ASSERT_TRUE(combination);
    ASSERT_TRUE(shortcuts.register_shortcut(*combination));
    mode_shortcuts[hotkeys::shortcut_id(*combination)] = mode_id;
  }
  static hotkeys::ShortcutId id_of(std::string_view text) {
    return hotkeys::shortcut_id(*hotkeys::parse_hotkey(text));
  }
};

inline PageAnswer null_reply() { return json(nullptr); }
inline PageAnswer rejected(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace tindlewick::settings_commands::testing_support
