// The settings commands against the engines' own modules: the shared
// generation, the caches, and the language switch that finds a multilingual
// model through the catalogue and the files on disk.
#include "settings_commands/engine_controls_models.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands_fixture.h"
#include "settings_commands/list_settings.h"
#include "settings_commands/plain_settings.h"
#include "support/fake_http_client.h"
#include "whisper/gpu_sentinel.h"

namespace tindlewick::settings_commands::testing_support {
namespace {

// Replaces the engine controls of the base fixture with the ones built on the whisper and parakeet
// services, while state, settings and saving stay shared. Members are initialised in declaration
// order and later ones take earlier ones as arguments, so sentinel, engine_services, models,
// parakeet, controls and real must keep this order.
class ModelsControlsTest : public CommandsTest {
 protected:
  whisper::engine::GpuSentinel sentinel{std::nullopt, whisper::engine::gpu_presence()};
  std::vector<std::function<void()>> spawned;  // background tasks are never run here
  whisper::models::EngineCacheServices engine_services = whisper::models::engine_cache_services(
      state, events, clock, sentinel,
      [this](std::function<void()> task) { spawned.push_back(std::move(task)); }, {});
  // The result of the save is dropped because the callback has no way to hand it back.
  whisper::models::ModelServices models = whisper::models::model_services(
      state, engine_services, [this] { (void)services.save_settings(); }, [] { return false; });
  // Nothing here downloads, so the client serves no routes.
  test_support::FakeHttpClient http{clock};
  // Both callbacks lead to the whisper engine cache, so a parakeet change that invalidates the
  // engine moves the same generation counter as a whisper change.
  parakeet::models::ParakeetServices parakeet = parakeet::models::parakeet_services(
      state, events, telemetry::Steps{telemetry, clock, 0, state}, http,
      [this] { whisper::models::invalidate_engine_cache(engine_services); },
      [this] { whisper::models::preload_engine(engine_services); }, engine_services.spawn);
  // A machine with a GPU, unless a test says otherwise.
  ModelsEngineControls controls{models, parakeet, whisper::engine::GpuPresence::Available};
  // Tests pass this to the command functions directly instead of going through call(). Its state
  // and save function are the base fixture's, so settings and saved() show the effects.
  SettingsCommandServices real{
      .state = state,
      .save_settings = services.save_settings,
      .events = events,
      .engines = controls,
      .updater = updater,
      .shortcuts = shortcuts,
      .steps = {telemetry, clock, 0, state},
  };

  // Points both model lookups at the test's temporary directory, so the files found on disk are
  // the ones a test placed there. The second whisper folder lookup answers with nothing, and
  // parakeet tasks are collected in spawned without being run.
  ModelsControlsTest() {
    models.folders =
        whisper::models::ModelFolders{[this]() -> Result<std::filesystem::path> { return dir.path(); },
                                      []() -> std::optional<std::filesystem::path> { return std::nullopt; }};
    parakeet.data_dir = [this]() -> Result<std::filesystem::path> { return dir.path(); };
    parakeet.spawn = [this](std::function<void()> task) { spawned.push_back(std::move(task)); };
  }

  // The file name comes from the catalogue, so the path matches what the model lookup searches for
  // under models.
  std::filesystem::path model_file(WhisperModelType model) {
    return dir / "models" / std::string(whisper::models::catalogue_entry(model).file_name);
  }
  void place_model_file(WhisperModelType model) {
    std::filesystem::create_directories(dir / "models");
    std::ofstream(model_file(model)) << "model";
  }
};

TEST_F(ModelsControlsTest, LanguageSwitchSelectsThePresentMultilingualSibling) {
  // TinyEn handles English alone, so German needs its multilingual sibling Tiny, whose file is
  // placed below.
  settings.selected_model = WhisperModelType::TinyEn;
  place_model_file(WhisperModelType::TinyEn);
  place_model_file(WhisperModelType::Tiny);
  ASSERT_TRUE(set_language(real, "de"));
  EXPECT_EQ(settings.selected_model, WhisperModelType::Tiny);
  // The model path must move along with the setting, or the next load would still open the English
  // file. The generation rises from 0 to 1, which marks the cached engine as outdated.
  EXPECT_EQ(state.whisper_model_path.get(), model_file(WhisperModelType::Tiny).string());
  EXPECT_EQ(state.engine_generation.load(), 1u);
  EXPECT_EQ((*saved())["selected_model"], "Tiny");
  EXPECT_EQ((*saved())["language"], "de");
  // The new language goes to the front of the list, ahead of the "en" that was there before.
  EXPECT_EQ((*saved())["recent_languages"], (json{"de", "en"}));
}

// With no Tiny file on disk the language is still changed, but model and generation stay put: an
// engine that remains the right one need not be reloaded.
TEST_F(ModelsControlsTest, LanguageSwitchWithoutAMultilingualFileKeepsTheModel) {
  settings.selected_model = WhisperModelType::TinyEn;
  place_model_file(WhisperModelType::TinyEn);
  ASSERT_TRUE(set_language(real, "de"));
  EXPECT_EQ(settings.selected_model, WhisperModelType::TinyEn);
  EXPECT_EQ(settings.language, "de");
  EXPECT_EQ(state.engine_generation.load(), 0u);
}

// The GPU switches of both engines and the vocabulary each add one to a single counter, giving 1,
// 2 and 3. A setting that failed to do so would leave a cached engine running with old values.
TEST_F(ModelsControlsTest, SettingChangesMoveTheSharedGeneration) {
  EXPECT_EQ(get_gpu_status(real), GpuInfo{});
  ASSERT_TRUE(set_use_gpu(real, false));
  EXPECT_EQ(state.engine_generation.load(), 1u);
  ASSERT_TRUE(set_parakeet_use_gpu(real, true));
  EXPECT_EQ(state.engine_generation.load(), 2u);
  ASSERT_TRUE(set_dictionary_vocabulary(real, {"Tindlewick"}));
  EXPECT_EQ(state.engine_generation.load(), 3u);
  EXPECT_TRUE(spawned.empty()) << "no preload: the second engine is not the chosen one";
}

TEST_F(ModelsControlsTest, WithoutAGpuTheEngineIsKnownToRunOnTheCpuBeforeItLoads) {
  // Shares models and parakeet with controls and differs just in the GPU presence it is given.
  ModelsEngineControls without_gpu{models, parakeet, whisper::engine::GpuPresence::Absent};
  EXPECT_EQ(without_gpu.whisper_backend_without_engine(), "CPU");
  EXPECT_EQ(controls.whisper_backend_without_engine(), std::nullopt) << "with a GPU it depends on the load";
  SettingsCommandServices on_cpu{
      .state = state,
      .save_settings = services.save_settings,
      .events = events,
      .engines = without_gpu,
      .updater = updater,
      .shortcuts = shortcuts,
      .steps = {telemetry, clock, 0, state},
  };
  // Both service sets read this same setting, so the two different answers below come from the
  // controls alone. Without a GPU the backend can be named before any engine is loaded.
  settings.use_gpu = true;
  EXPECT_EQ(get_gpu_status(on_cpu), (GpuInfo{false, "CPU", false, false}));
  EXPECT_EQ(get_gpu_status(real), GpuInfo{});
}

}  // namespace
}  // namespace tindlewick::settings_commands::testing_support
